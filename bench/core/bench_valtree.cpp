// Costs of the value tree's hottest operations: path reads, typed writes with
// their stamp steps, handle copies and reads of up-to-date computed values.
#include "lib/core/CRef.h"
#include "lib/core/CTable.h"
#include "lib/core/CVal.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

using namespace NJIX;

namespace {

// A root with `siblings` children per level and the value at
// "Level2.Level1.Level0" (the looked-up names sit last among their siblings,
// so every step walks a full table).
CRef MakeTree(int siblings) {
  CRef root(VT_TABLE);
  std::string path;
  for (int level = 2; level >= 0; --level) {
    const std::string prefix = path.empty() ? "" : path + ".";
    for (int i = 0; i < siblings; ++i) root->Add(prefix + "Sibling" + std::to_string(i), CRef(i));
    path = prefix + "Level" + std::to_string(level);
    if (level > 0) root->Add(path, CRef(VT_TABLE));
  }
  root->Add(path, CRef(0.5));
  return root;
}

constexpr const char* kPath = "Level2.Level1.Level0";

void UpdateSum(CVal& node) {
  node.SetDouble() = node.GetDGDep("Left")->GetDouble() + node.GetDGDep("Right")->GetDouble();
}

void BM_PathRead3Levels(benchmark::State& state) {
  const CRef root = MakeTree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(root->GetDouble(kPath));
}
BENCHMARK(BM_PathRead3Levels)->Arg(0)->Arg(8)->Arg(32);

void BM_PathReadDefinitionLine(benchmark::State& state) {
  const CRef root = MakeTree(8);
  for (auto _ : state) benchmark::DoNotOptimize(root->GetDouble("#Level2.Level1.Level0 double 0.5"));
}
BENCHMARK(BM_PathReadDefinitionLine);

void BM_NodeRead(benchmark::State& state) {
  const CRef node(0.5);
  for (auto _ : state) benchmark::DoNotOptimize(node->GetDouble());
}
BENCHMARK(BM_NodeRead);

// Steps the stamp of the root, both middle tables and the leaf.
void BM_PathWrite3Levels(benchmark::State& state) {
  CRef root = MakeTree(static_cast<int>(state.range(0)));
  double value = 0.0;
  for (auto _ : state) {
    root->SetDouble(kPath) = value;
    value += 1.0;
  }
  benchmark::DoNotOptimize(root->GetDouble(kPath));
}
BENCHMARK(BM_PathWrite3Levels)->Arg(0)->Arg(8);

void BM_NodeWrite(benchmark::State& state) {
  CRef node(0.5);
  double value = 0.0;
  for (auto _ : state) {
    node->SetDouble() = value;
    value += 1.0;
  }
  benchmark::DoNotOptimize(node->GetDouble());
}
BENCHMARK(BM_NodeWrite);

void BM_HandleCopy(benchmark::State& state) {
  const CRef node(1);
  for (auto _ : state) {
    CRef copy = node;
    benchmark::DoNotOptimize(copy.Ptr());
  }
}
BENCHMARK(BM_HandleCopy);

// Two by-reference sources; the read only walks the dependency map.
void BM_ComputedReadUpToDate(benchmark::State& state) {
  CRef left(0.5);
  CRef right(0.3);
  CRef sum(VT_DOUBLE);
  sum->AddDGDepRef("Left", left);
  sum->AddDGDepRef("Right", right);
  sum->SetUpdateFunction(&UpdateSum);
  benchmark::DoNotOptimize(sum->GetDouble());
  for (auto _ : state) benchmark::DoNotOptimize(sum->GetDouble());
}
BENCHMARK(BM_ComputedReadUpToDate);

// The same with a source changed before each read: one recompute per read.
void BM_ComputedReadAfterChange(benchmark::State& state) {
  CRef left(0.5);
  CRef right(0.3);
  CRef sum(VT_DOUBLE);
  sum->AddDGDepRef("Left", left);
  sum->AddDGDepRef("Right", right);
  sum->SetUpdateFunction(&UpdateSum);
  for (auto _ : state) {
    left->SetDouble() += 1.0;
    benchmark::DoNotOptimize(sum->GetDouble());
  }
}
BENCHMARK(BM_ComputedReadAfterChange);

// A sibling dependency by path ("<Source") read through the parent.
void BM_ComputedReadByPathUpToDate(benchmark::State& state) {
  CRef table(VT_TABLE);
  table->Add("Source", CRef(1.0));
  CRef computed(VT_DOUBLE);
  computed->AddDGDep("Topology", "<Source");
  computed->SetUpdateFunction([](CVal& node) { node.SetDouble() = node.GetParent().GetDouble("Source") * 2; });
  table->Add("Computed", computed);
  benchmark::DoNotOptimize(table->GetDouble("Computed"));
  for (auto _ : state) benchmark::DoNotOptimize(table->GetDouble("Computed"));
}
BENCHMARK(BM_ComputedReadByPathUpToDate);

// A grandchildren dependency over a table of n elements (as statistics over
// every island): each up-to-date read visits every element.
void BM_ComputedReadGrandChildren(benchmark::State& state) {
  CRef islands(VT_TABLE);
  for (int i = 0; i < state.range(0); ++i) islands->Add(std::to_string(i) + ".Area", CRef(1.0));
  CRef total(VT_DOUBLE);
  total->AddDGGrandChildrenDepRef("Areas", islands, "Area");
  total->SetUpdateFunction([](CVal& node) {
    double sum = 0.0;
    for (const auto& elem : node.GetDGDep("Areas")->GetTable()) sum += elem.Ref()->GetDouble("Area");
    node.SetDouble() = sum;
  });
  benchmark::DoNotOptimize(total->GetDouble());
  for (auto _ : state) benchmark::DoNotOptimize(total->GetDouble());
}
BENCHMARK(BM_ComputedReadGrandChildren)->Arg(10)->Arg(1000);

void BM_CloneTable(benchmark::State& state) {
  const CRef root = MakeTree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CRef clone(root->Clone());
    benchmark::DoNotOptimize(clone.Ptr());
  }
}
BENCHMARK(BM_CloneTable)->Arg(8);

} // namespace

// Writing a floats list of 21.5 million items in the native form (one run) and in the Lua form
// (every item), for a list of one value (arg 1) and of distinct values (arg 0).
void ListWrite(benchmark::State& state, bool lua) {
  const bool oneValue = state.range(0) != 0;
  std::vector<float> items(21'474'647, 60.0f);
  if (!oneValue)
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = float(i % 1000) * 0.25f;
  const CRef list(std::move(items));
  for (auto _ : state) {
    std::ostringstream out;
    list->WriteValue(out, lua);
    benchmark::DoNotOptimize(out.str().size());
  }
}
void BM_ListWriteNative(benchmark::State& state) { ListWrite(state, false); }
void BM_ListWriteLua(benchmark::State& state) { ListWrite(state, true); }
BENCHMARK(BM_ListWriteNative)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWriteLua)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Reading the text of a table of n children (a ".kbd" file of n hotkeys): every child read is put
// in its place by name, which must not cost a walk over the children read before it.
void BM_ReadWideTable(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string text = "table {Hotkeys table {";
  for (int i = 0; i < count; ++i) text += "JIXID_FEATURE_" + std::to_string(i) + "_UI string \"Ctrl-K\" ";
  text += "} }";
  for (auto _ : state) {
    std::istringstream in(text);
    const CRef read = CVal::CreateFrom(in, nullptr);
    benchmark::DoNotOptimize(read.Ptr());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadWideTable)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
