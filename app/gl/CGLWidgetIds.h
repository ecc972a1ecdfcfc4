#pragma once

#include <cstdint>
#include <map>
#include <string>

// Who owns which colour ids of the views' id pass. Mesh elements (from 0 up) and the GL widgets'
// colour indexes (the island-group frames from 4184304, the transform gizmo at 4194284, the view cube at 4194298) share the one
// 24-bit id space; each owner claims its range here before it draws ids, so a mesh with very many
// elements or a long list of groups can never draw an id that another owner answers to. A claim
// that overlaps another owner's range is refused with a message and only its part before the
// first conflict is granted. UI thread.
class CGLWidgetIds {
public:
  // Ids that can be claimed: 0 .. kIdCount - 1 (0xFFFFFF is the id pass's "nothing").
  static constexpr std::uint64_t kIdCount = 0xFFFFFF;

  struct SClaim {
    // Ids granted from the first one asked for: the whole count, or the part before the first
    // conflict.
    std::uint64_t granted = 0;
    // Why the rest was refused; "" when everything was granted.
    std::string message;
    // Whether the refusal differs from this owner's previous one (log it once, not at every claim).
    bool newRefusal = false;
  };

  // The application's registry.
  static CGLWidgetIds& Get();

  // Replaces the owner's range by [first, first + count). A count of 0 only releases.
  SClaim Claim(const std::string& owner, std::uint64_t first, std::uint64_t count);
  void Release(const std::string& owner);
  // The owner of the range holding the id; "" when nobody claimed it.
  std::string OwnerOf(std::uint64_t id) const;
  // The ids the owner holds from its first one (0 when it holds none).
  std::uint64_t GrantedTo(const std::string& owner) const;
  // Forgets every claim (tests).
  void Clear();

private:
  struct SRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
  };
  std::map<std::string, SRange> m_ranges;
  std::map<std::string, std::string> m_refusals;
};
