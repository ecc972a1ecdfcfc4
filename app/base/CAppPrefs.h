#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <vector>

// The persistent settings: the "Prefs" child of the application data tree, a table whose keys,
// types and defaults SetDefaults lays down in a fixed order. That order is the order of the
// preferences file, and its last key, "ZSentinel", marks a file written to its end. Loading a file
// and resetting refill this same node, never replace it. UI thread only.
class CAppPrefs : public NJIX::CVal {
public:
  // Text of "ZSentinel" in a complete file.
  static constexpr const char* kSentinel = "TheFileIsValidSinceThatStringIsCorrectlyWritten";
  // Entries of "RecentPaths" (entry 0 the newest; "" a free slot).
  static constexpr std::size_t kRecentPathCount = 8;

  // --- construction
  // A table holding every default.
  CAppPrefs();
  CAppPrefs(const CAppPrefs& other) = default;
  ~CAppPrefs() override;
  CAppPrefs& operator=(const NJIX::CVal& other) override;
  // An independent copy: every child copied.
  NJIX::CVal* Clone() const override;

  // Puts every default key back to its default value, at its place; keys not among the defaults
  // keep their values. The 177 entries, "ZSentinel" last.
  void SetDefaults();
  // Where "CustomMousePreset" takes its copy from: the interface installs the viewport operations'
  // bindings; without one the preset is an empty table.
  static void SetMousePresetSource(std::function<NJIX::CRef()> source);

  // Merges the value read from `in` into the table `prefs` designates: keys only the preferences
  // have keep their values, keys only the file has are dropped, shared keys take the file's value
  // when its type is the preference's own (an int is taken for a double) and it lies in the
  // preference's range (Check). An entry of another type or out of range takes its default (the
  // current value where the defaults lack the key, as hotkeys do) and adds a line naming it to
  // `refused`; the rest of the file is kept. Then the switches that must not survive a run are forced
  // ("UI.DisplayRealDim" true, "3Dize.Rescale" and "Load3D.RescaleUV" false). True when the result
  // carries the complete-file marker; false when the text is no value table or is not the whole file
  // (values already taken stay: the caller restores the defaults).
  static bool Read(NJIX::CRef prefs, std::istream& in, std::vector<std::string>* refused = nullptr);
  // Why `value` cannot be the preference at `path` (dotted, below "Prefs"): a
  // number outside its range or not finite, a colour component outside 0 to 1, a text outside the
  // choices of its key, a hotkey text that names no hotkey; "" when it can.
  static std::string Check(const std::string& path, const NJIX::CVal& value);
  // Restores every default of the table `prefs` designates in place (keys without a default stay).
  static void RestoreDefaults(NJIX::CRef prefs);

  // Puts `path` at the head of "RecentPaths", which stays eight entries long: a path already in the
  // list moves to the front, others push the oldest out. An empty path changes nothing.
  void PutNewRecentPath(const std::string& path);
};
