#pragma once

// The mesh of the layout and UV tile panel tests: three unit-square quad islands loaded through the
// load command (islands 0 and 1 side by side in the first tile, island 2 in the second), a 2 x 1
// tile grid, and a regular group "Pair" holding islands 0 and 1; selections through the select
// command.

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace layouttest {

// Posts `id` unlogged and runs the queue until it is idle.
inline void Run(apptest::CAppHarness& h, JIXIDS id, const NJIX::CVal& params)
{
  h.app.PostCommand(id, params, false);
  ASSERT_TRUE(h.Drain());
}

inline void Set(apptest::CAppHarness& h, const std::string& path, NJIX::CRef value)
{
  Run(h, JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false));
}

// Quads of side `size` with their lower-left corners at `corners` (UV equal to the position).
inline std::string QuadsObj(const std::vector<std::pair<double, double>>& corners, double size)
{
  std::ostringstream obj;
  int base = 1;
  for (const auto& [u, v] : corners) {
    for (const auto& [du, dv] : {std::pair{0.0, 0.0}, {size, 0.0}, {size, size}, {0.0, size}}) {
      obj << "v " << u + du << ' ' << v + dv << " 0\n";
      obj << "vt " << u + du << ' ' << v + dv << "\n";
    }
    obj << "f " << base << '/' << base << ' ' << base + 1 << '/' << base + 1 << ' ' << base + 2 << '/' << base + 2
        << ' ' << base + 3 << '/' << base + 3 << "\n";
    base += 4;
  }
  return obj.str();
}

inline void LoadObj(apptest::CAppHarness& h, const std::filesystem::path& folder, const std::string& obj)
{
  const std::filesystem::path path = folder / "layout.obj";
  std::ofstream(path) << obj;
  NJIX::CVal load(NJIX::VT_TABLE);
  load.Add("File", NJIX::CRef(NJIX::VT_TABLE));
  load.Set("File").Add("Path", NJIX::CRef(path.string()));
  load.Set("File").Add("XYZUVW", NJIX::CRef(true));
  Run(h, JIXID_CMD_LOAD, load);
}

inline void LoadThreeIslands(apptest::CAppHarness& h, const std::filesystem::path& folder)
{
  LoadObj(h, folder, QuadsObj({{0.1, 0.1}, {0.6, 0.1}, {1.3, 0.3}}, 0.25));
  NJIX::CVal grid(NJIX::VT_TABLE);
  grid.Add("Mode", NJIX::CRef("SetMultiTileLayout"));
  grid.Add("TileColumns", NJIX::CRef(2));
  grid.Add("TileRows", NJIX::CRef(1));
  Run(h, JIXID_CMD_ISLAND_GROUPS, grid);
  NJIX::CVal pair(NJIX::VT_TABLE);
  pair.Add("Mode", NJIX::CRef("DefineGroup"));
  pair.Add("GroupPath", NJIX::CRef("RootGroup.Children.Pair"));
  pair.Add("IslandIDs", NJIX::CRef(std::vector<int>{0, 1}));
  Run(h, JIXID_CMD_ISLAND_GROUPS, pair);
}

inline void SelectIslands(apptest::CAppHarness& h, const std::vector<int>& ids)
{
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Island"));
  select.Add("IDs", NJIX::CRef(ids));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  Run(h, JIXID_CMD_SELECT, select);
}

inline void SelectGroups(apptest::CAppHarness& h, const std::vector<std::string>& names)
{
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("IslandGroup"));
  select.Add("Names", NJIX::CRef(names));
  select.Add("Select", NJIX::CRef(true));
  Run(h, JIXID_CMD_SELECT, select);
}

}
