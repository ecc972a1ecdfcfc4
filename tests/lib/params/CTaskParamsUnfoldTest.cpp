/*
 * Checks how the unfold, optimize, deform and paint parameter records are built from tables,
 * validated and read back. Values handed to a constructor are held to the types of the record's
 * defaults, so a wrong type throws at once, while the entries inside a brush stroke are not looked
 * at until a brush is made from them. Two helper templates run the same steps on the unfold and
 * optimize records. The paint tests hold the record against its definition, key by key and as a
 * whole.
 */
#include "lib/params/CTaskParamsUnfold.h"

#include "lib/params/CTaskParamsBrush.h"
#include "lib/core/TaskConstants.h"
#include "tests/lib/TaskParamsChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace NJIX;
using NTaskParamsChecks::Keys;
using NTaskParamsChecks::RecordCase;
using NTaskParamsChecks::Table;

TEST(CTaskParamsUnfold, EveryRecordFollowsItsLinesAndSharesTheRecordBehaviour) {
  const std::vector<NTaskParamsChecks::SRecordCase> records = {
      RecordCase<CTaskUnfoldParams>(
          "CTaskUnfoldParams",
          {T_UNFOLD_DISPLAY_LEVEL,
           T_UNFOLD_PRIM_TYPE,
           T_UNFOLD_WORKING_SET,
           T_UNFOLD_PROCESS_SELECTION,
           T_UNFOLD_IDS,
           T_UNFOLD_PROCESS_USING_BRUSHES,
           T_UNFOLD_PIN_MAP_NAME,
           T_UNFOLD_STOP_IF_ZERO_MIX,
           T_UNFOLD_DISABLE_OPTIMIZE,
           T_UNFOLD_BORDER_INTERSECTIONS,
           T_UNFOLD_TRIANGLE_FLIPS,
           T_UNFOLD_EXPORT_VERT_IDS,
           T_UNFOLD_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS,
           T_UNFOLD_MIX,
           T_UNFOLD_ITERATIONS,
           T_UNFOLD_ROOMSPACE,
           T_UNFOLD_MIN_ANGLE,
           T_UNFOLD_FREE_SELECTION_BORDERS,
           T_UNFOLD_FILL_HOLES,
           T_UNFOLD_PROCESS_ALL_IF_NONE_SELECTED,
           T_UNFOLD_PRE_ITERATIONS,
           T_UNFOLD_STOP_IF_OUT_DOMAIN,
           T_UNFOLD_PROCESS_JUST_CUT,
           T_UNFOLD_PROCESS_NON_FLATS,
           T_UNFOLD_BRUSH_STROKE},
          0,
          Table({{"PrimType", CRef("Edge")},
                 {"WorkingSet", CRef("Visible")},
                 {"StopIfZeroMix", CRef(false)},
                 {"Mix", CRef(1.0)},
                 {"RoomSpace", CRef(0.0)},
                 {"MinAngle", CRef(0.00001)},
                 {"PreIterations", CRef(5)},
                 {"StopIfOutOFDomain", CRef(false)}})),
      RecordCase<CTaskOptimizeParams>("CTaskOptimizeParams",
                                      {T_OPTIMIZE_PRIM_TYPE,
                                       T_OPTIMIZE_WORKING_SET,
                                       T_OPTIMIZE_PROCESS_SELECTION,
                                       T_OPTIMIZE_PROCESS_JUST_CUT,
                                       T_OPTIMIZE_IDS,
                                       T_OPTIMIZE_PROCESS_USING_BRUSHES,
                                       T_OPTIMIZE_PIN_MAP_NAME,
                                       T_OPTIMIZE_BORDER_INTERSECTIONS,
                                       T_OPTIMIZE_TRIANGLE_FLIPS,
                                       T_OPTIMIZE_EXPORT_VERT_IDS,
                                       T_OPTIMIZE_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS,
                                       T_OPTIMIZE_MIX,
                                       T_OPTIMIZE_ANGLE_DISTANCE_MIX,
                                       T_OPTIMIZE_KEEP_METRIC,
                                       T_OPTIMIZE_ITERATIONS,
                                       T_OPTIMIZE_ROOMSPACE,
                                       T_OPTIMIZE_MIN_ANGLE,
                                       T_OPTIMIZE_FREE_SELECTION_BORDERS,
                                       T_OPTIMIZE_FILL_HOLES,
                                       T_OPTIMIZE_PROCESS_ALL_IF_NONE_SELECTED,
                                       T_OPTIMIZE_BRUSH_STROKE,
                                       T_OPTIMIZE_START,
                                       T_OPTIMIZE_WANTED_UV_AREA,
                                       T_OPTIMIZE_DISPLAY_LEVEL},
                                      0,
                                      Table({{"PrimType", CRef("Edge")},
                                             {"WorkingSet", CRef("Visible")},
                                             {"Mix", CRef(1.0)},
                                             {"AngleDistanceMix", CRef(1.0)},
                                             {"RoomSpace", CRef(0.0)},
                                             {"MinAngle", CRef(0.00001)}})),
      // "Proportional" has no line of its own.
      RecordCase<CTaskDeformParams>(
          "CTaskDeformParams",
          {T_DEFORM_WORKING_SET,
           T_DEFORM_PRIMTYPE,
           T_DEFORM_CENTER_MODE,
           T_DEFORM_USE_SELECTION_MASK,
           T_DEFORM_PIN_MAP_NAME,
           T_DEFORM_TRANSFORM,
           T_DEFORM_RESET_ISLANDS_SCALE,
           T_DEFORM_IDS,
           T_DEFORM_PROPORTIONAL_FALLOFF_DISTANCE,
           T_DEFORM_PROPORTIONAL_FALLOFF_PROFILE_TYPE,
           T_DEFORM_BRUSH_STROKE,
           T_DEFORM_GEOMETRICAL,
           T_DEFORM_INTERVAL_SIZE,
           T_DEFORM_GRID_SIZE,
           T_DEFORM_GRID_OFFSET,
           T_DEFORM_AXIS_POSITION,
           T_DEFORM_ROTATION,
           T_DEFORM_OPTIMIZE,
           T_DEFORM_ELASTIC_MODE,
           T_DEFORM_APPLY_OPTIMIZE_ON_UPTADE,
           T_DEFORM_PROCESS_SELECTION},
          1, Table({{"WorkingSet", CRef("Visible")}, {"PrimType", CRef("Edge")}})),
  };
  // RecordCase takes the record class as a template argument and returns the common SRecordCase,
  // so one loop can check records of different classes.
  for (const auto& record : records) NTaskParamsChecks::ExpectRecordBehaviour(record);
}

TEST(CTaskParamsUnfold, ValidationConvertsToTheDefaultsTypes) {
  // The default for Mix is the double 1.0. The int 0 given here must come back as the double 0.0:
  // the type follows the default, the value follows the caller.
  const CTaskOptimizeParams optimize(*Table({{"Mix", CRef(0)}}));
  EXPECT_EQ(optimize.Get("Mix").GetType(), VT_DOUBLE);
  EXPECT_EQ(optimize.GetDouble("Mix"), 0.0);

  struct SCase {
    std::string name;
    // Construction is wrapped in a callable so that the throw happens inside the try block below,
    // not while the list of cases is being filled.
    std::function<void()> build;
    std::string key;
  };
  // An int for a double was accepted above. The reverse is refused, as 5.5 for the int
  // PreIterations shows, and so are text for a double and the int 1 for a bool.
  const std::vector<SCase> refused = {
      {"text for a double", [] { (void)CTaskOptimizeParams{*Table({{"Mix", CRef("full")}})}; }, "Mix"},
      {"double for an int", [] { (void)CTaskUnfoldParams{*Table({{"PreIterations", CRef(5.5)}})}; }, "PreIterations"},
      {"int for a bool", [] { (void)CTaskUnfoldParams{*Table({{"StopIfZeroMix", CRef(1)}})}; }, "StopIfZeroMix"},
  };
  for (const SCase& c : refused) {
    SCOPED_TRACE(c.name);
    // EXPECT_THROW alone would not show which key was refused, so the exception is caught and its
    // name compared with the key.
    try {
      c.build();
      ADD_FAILURE() << "accepted";
    } catch (const CExBadType& e) {
      EXPECT_EQ(e.GetName(), c.key);
    }
  }
}

TEST(CTaskParamsUnfold, StrokeEntriesAreCheckedOnlyWhenABrushIsBuilt) {
  // Foo is not a key that CBrush accepts. The record takes the nested table as it is, so the bad
  // entry surfaces only when a brush is made from it.
  const CRef stroke = Table({{"Brush0", Table({{"Radius", CRef(0.2)}, {"Foo", CRef(1)}})}});
  const CTaskUnfoldParams record(*Table({{"BrushStroke", stroke}}));
  EXPECT_EQ(record.GetInt("BrushStroke.Brush0.Foo"), 1);
  EXPECT_THROW((void)CBrush{record.Get("BrushStroke.Brush0")}, CExNotFound);
}

// Adds three touches to a fresh T, then one to a table that already holds a stroke. T needs a
// constructor taking VP_ADDDEFAULT and a static AddBrushTouch that also accepts a plain table.
template <class T>
void ExpectBrushTouches() {
  SCOPED_TRACE(typeid(T).name());
  T params(VP_ADDDEFAULT);
  CBrush brush;
  for (int touch = 0; touch < 3; ++touch) {
    // One brush is moved and reused for every touch. If the stroke held references to it, all
    // three entries would end with the last centre, (2, 0, 0).
    brush.SetCenter() = CVector3(touch, 0.0, 0.0);
    T::AddBrushTouch(params, brush);
  }
  EXPECT_EQ(params.Get("BrushStroke").GetProps(), VP_NONE);
  const CVal& stroke = params.Get("BrushStroke");
  EXPECT_EQ(Keys(stroke), (std::vector<std::string>{"Brush0", "Brush1", "Brush2"}));
  for (int touch = 0; touch < 3; ++touch) {
    const CVal& entry = stroke.Get("Brush" + std::to_string(touch));
    // typeid on a reference to a polymorphic object gives the class of the object itself, so this
    // fails if a touch is stored as a plain CVal instead of a CBrush.
    EXPECT_EQ(typeid(entry), typeid(CBrush));
    EXPECT_EQ(entry.GetVector3D("Center"), CVector3(touch, 0.0, 0.0));
    // The entry must point back to the stroke that lives inside params, not to some table it was
    // copied from.
    EXPECT_EQ(entry.GetParentPtr(), &stroke);
  }

  // A stroke that was given keeps its entries; the next touch follows them.
  CRef given = Table({{"BrushStroke", Table({{"Brush0", CRef(CBrush().Clone())}})}});
  // The next name follows the entries present: with Brush0 there, this touch becomes Brush1. The
  // target is a plain table, so the call cannot count on T's constructor having filled in
  // defaults.
  T::AddBrushTouch(*given, brush);
  EXPECT_EQ(Keys(given->Get("BrushStroke")), (std::vector<std::string>{"Brush0", "Brush1"}));
}

TEST(CTaskParamsUnfold, AddBrushTouchBuildsAStrokeOfIndependentCopies) {
  ExpectBrushTouches<CTaskUnfoldParams>();
  ExpectBrushTouches<CTaskOptimizeParams>();
}

TEST(CTaskParamsUnfold, OptimizeStartDefaultsToZero) {
  EXPECT_EQ(CTaskOptimizeParams(VP_ADDDEFAULT).GetStart(), 0.0);
  EXPECT_EQ(CTaskOptimizeParams(*Table({{"Start", CRef(2)}})).GetStart(), 2.0);
  // Construction and GetStart stand in one expression, so the check passes whichever of the two
  // throws.
  EXPECT_THROW((void)CTaskOptimizeParams(*Table({{"Start", CRef("now")}})).GetStart(), CExBadType);
}

// Checks that GetPrimType and SetPrimType work through the text stored under PrimType, so a change
// made by key shows in the kind and the other way round.
template <class T>
void ExpectPrimTypeByKey() {
  SCOPED_TRACE(typeid(T).name());
  T record(VP_ADDDEFAULT);
  EXPECT_EQ(record.GetPrimType(), PRIMTYPE_EDGE);
  record.SetPrimType(PRIMTYPE_TRI);
  EXPECT_EQ(record.GetString("PrimType"), "Triangle");
  // Text that matches no known kind does not throw on reading; it gives PRIMTYPE_DEFAULT.
  record.SetString("PrimType") = "Faces";
  EXPECT_EQ(record.GetPrimType(), PRIMTYPE_DEFAULT);
  // Add puts a double where the text was, and SetPrimType must then throw and name the key.
  record.Add("PrimType", CRef(2.0));
  try {
    record.SetPrimType(PRIMTYPE_VERT);
    ADD_FAILURE() << "double written as a kind";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), "PrimType");
  }
}

TEST(CTaskParamsUnfold, UnfoldAndOptimizeReadAndWriteThePrimitiveKind) {
  ExpectPrimTypeByKey<CTaskUnfoldParams>();
  ExpectPrimTypeByKey<CTaskOptimizeParams>();
}

// --- paint

TEST(CTaskPaintParams, DefinitionDeclaresValuesWithTheirProperties) {
  struct SEntry {
    std::string key;
    CRef value;
    VALPROPS props;
  };
  const std::vector<SEntry> expected = {
      {"PaintMode", CRef(0), VP_ADDDEFAULT},  {"BrushStroke", CRef(VT_TABLE), VP_ADDDEFAULT},
      {"Occlusion", CRef(VT_TABLE), VP_NONE}, {"WorkingSet", CRef("Visible"), VP_NONE},
      {"MapName", CRef(""), VP_ADDDEFAULT},   {"Use3D", CRef(false), VP_NONE},
      {"UseNormal", CRef(true), VP_NONE},     {"UseRayCast", CRef(true), VP_NONE},
  };
  const CRef definition = CTaskPaintParams::Definition();
  std::vector<std::string> keys;
  for (const SEntry& entry : expected) {
    SCOPED_TRACE(entry.key);
    keys.push_back(entry.key);
    ASSERT_TRUE(definition->Exists(entry.key));
    EXPECT_TRUE(definition->Get(entry.key) == *entry.value);
    EXPECT_EQ(definition->Get(entry.key).GetProps(), entry.props);
  }
  // Comparing the whole list also catches an extra key or a changed order, which the loop over the
  // expected entries cannot see.
  EXPECT_EQ(Keys(*definition), keys);

  // Without parameters the record is the whole definition.
  const CTaskPaintParams all;
  EXPECT_TRUE(all == *definition);
  EXPECT_EQ(all.GetString("WorkingSet"), "Visible");
  EXPECT_TRUE(all.GetBool("UseNormal"));
  EXPECT_TRUE(all.GetBool("UseRayCast"));
}

TEST(CTaskPaintParams, ValidationAddsOnlyTheThreeDefaults) {
  // PaintMode and BrushStroke are filled in because the definition marks them VP_ADDDEFAULT.
  // MapName has that mark too, but the given Pin wins over its default. Of the VP_NONE entries
  // only the given Use3D appears; Occlusion, WorkingSet, UseNormal and UseRayCast stay absent.
  const CTaskPaintParams record(*Table({{"MapName", CRef("Pin")}, {"Use3D", CRef(true)}}));
  EXPECT_EQ(Keys(record), (std::vector<std::string>{"PaintMode", "BrushStroke", "MapName", "Use3D"}));
  EXPECT_TRUE(record == *Table({{"PaintMode", CRef(0)},
                                {"BrushStroke", CRef(VT_TABLE)},
                                {"MapName", CRef("Pin")},
                                {"Use3D", CRef(true)}}));

  // A given stroke keeps its entries.
  const CTaskPaintParams stroked(*Table({{"BrushStroke", Table({{"Brush0", CRef(CBrush().Clone())}})}}));
  EXPECT_EQ(Keys(stroked.Get("BrushStroke")), std::vector<std::string>{"Brush0"});

  // A key outside the definition is refused as not found, and 1.5 for the int PaintMode as a bad
  // type.
  EXPECT_THROW((void)CTaskPaintParams{*Table({{"Colour", CRef(1)}})}, CExNotFound);
  EXPECT_THROW((void)CTaskPaintParams{*Table({{"PaintMode", CRef(1.5)}})}, CExBadType);
}

TEST(CTaskPaintParams, CloneIsAPlainTable) {
  const CTaskPaintParams record;
  const CRef clone(record.Clone());
  const CVal& cloned = *clone;
  EXPECT_EQ(typeid(cloned), typeid(CVal));
  // The two sides differ in class, CVal against CTaskPaintParams, so equality here rests on the
  // contents.
  EXPECT_TRUE(*clone == record);
}

}  // namespace
