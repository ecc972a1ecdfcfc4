#pragma once

// Checks shared by the tests of the parameter records: a record's definition
// against the definition lines it is built from, and the behaviour every
// record class has in common (defaults, validation, cloning).

#include "lib/core/CEx.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/ValTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace NJIX::NTaskParamsChecks {

// A table holding the given children in order.
inline CRef Table(std::initializer_list<std::pair<std::string, CRef>> children) {
  CRef table(VT_TABLE, VP_NONE);
  for (const auto& [name, value] : children) table->Add(name, value);
  return table;
}

// The names of a table's children in order.
inline std::vector<std::string> Keys(const CVal& table) {
  std::vector<std::string> keys;
  for (auto it = table.GetTable().cbegin(); it != table.GetTable().cend(); ++it) keys.push_back(it.Name());
  return keys;
}

// Number of nodes below a table, nested ones included.
inline std::size_t CountNodes(const CVal& table) {
  std::size_t count = 0;
  for (auto it = table.GetTable().cbegin(); it != table.GetTable().cend(); ++it) {
    ++count;
    if (it.Ref()->IsTable()) count += CountNodes(*it.Ref());
  }
  return count;
}

// The parts of a definition line: key path, type name and the default's text
// (empty when the line has none).
struct SLineParts {
  std::string key;
  std::string type;
  std::string value;
};

inline SLineParts SplitLine(const std::string& line) {
  std::istringstream in(line.substr(1));
  SLineParts parts;
  in >> parts.key >> parts.type;
  std::getline(in >> std::ws, parts.value);
  return parts;
}

// The definition holds, for each line, its key with its type and, exactly when
// the line has a default, "addDefault" and the default's value; its top-level
// keys follow the order of the lines; and it holds nothing else than the lines
// and `implicitTables` middle tables created for them.
inline void ExpectDefinitionFollowsLines(const CRef& definition, const std::vector<std::string>& lines,
                                         std::size_t implicitTables) {
  ASSERT_TRUE(definition);
  ASSERT_TRUE(definition->IsTable());
  std::vector<std::string> topOrder;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const SLineParts parts = SplitLine(line);
    ASSERT_TRUE(definition->Exists(parts.key));
    const CVal& node = definition->Get(parts.key);
    EXPECT_EQ(node.GetType(), NameToType(parts.type.c_str()));
    EXPECT_EQ(node.GetProps(), parts.value.empty() ? VP_NONE : VP_ADDDEFAULT);
    if (!parts.value.empty()) {
      CRef expected(node.GetType(), VP_NONE);
      std::istringstream value(parts.value);
      expected->ReadValue(value, true);
      EXPECT_TRUE(*expected == node);
    }
    const std::string top = parts.key.substr(0, parts.key.find('.'));
    if (std::find(topOrder.begin(), topOrder.end(), top) == topOrder.end()) topOrder.push_back(top);
  }
  EXPECT_EQ(Keys(*definition), topOrder);
  EXPECT_EQ(CountNodes(*definition), lines.size() + implicitTables);
}

// What a test needs to know of one record class.
struct SRecordCase {
  std::string name;
  std::function<CRef()> definition;
  std::function<std::unique_ptr<CVal>(const CVal&)> fromValue;
  std::function<std::unique_ptr<CVal>(VALPROPS)> fromMask;
  std::function<std::string()> brief;
  const std::type_info* type = nullptr;
  std::vector<std::string> lines;
  std::size_t implicitTables = 0;
  // The record built with the mask "addDefault", as a plain table.
  CRef defaults;
};

template <class T>
SRecordCase RecordCase(std::string name, std::vector<std::string> lines, std::size_t implicitTables, CRef defaults) {
  SRecordCase c;
  c.name = std::move(name);
  c.definition = [] { return T::Definition(); };
  c.fromValue = [](const CVal& given) { return std::make_unique<T>(given); };
  c.fromMask = [](VALPROPS mask) { return std::make_unique<T>(mask); };
  c.brief = [] { return T::Brief(); };
  c.type = &typeid(T);
  c.lines = std::move(lines);
  c.implicitTables = implicitTables;
  c.defaults = std::move(defaults);
  return c;
}

// The behaviour every record class shares.
inline void ExpectRecordBehaviour(const SRecordCase& c) {
  SCOPED_TRACE(c.name);
  ExpectDefinitionFollowsLines(c.definition(), c.lines, c.implicitTables);

  // Each call builds a new table: changing one leaves the next untouched.
  CRef first = c.definition();
  first->Add("Changed", CRef(1));
  EXPECT_FALSE(c.definition()->Exists("Changed"));

  const std::unique_ptr<CVal> defaults = c.fromMask(VP_ADDDEFAULT);
  const CVal& made = *defaults;
  EXPECT_EQ(typeid(made), *c.type);
  EXPECT_EQ(Keys(*defaults), Keys(*c.defaults));
  EXPECT_TRUE(*defaults == *c.defaults);

  // Nothing given: the same as the defaults; the mask "none" keeps the entries
  // declared without default.
  const CRef empty(VT_TABLE, VP_NONE);
  EXPECT_TRUE(*c.fromValue(*empty) == *c.defaults);
  const std::unique_ptr<CVal> valueless = c.fromMask(VP_NONE);
  for (const std::string& line : c.lines) {
    const SLineParts parts = SplitLine(line);
    if (parts.key.find('.') == std::string::npos) {
      EXPECT_EQ(valueless->Exists(parts.key), parts.value.empty()) << line;
    }
  }

  // Undeclared keys: refused with the system's message, unless they begin
  // with two underscores; the caller's table stays as it was.
  const CRef unknown = Table({{"__Note", CRef("kept")}, {"Foo", CRef(1)}});
  try {
    c.fromValue(*unknown);
    ADD_FAILURE() << "Foo accepted";
  } catch (const CExNotFound& e) {
    EXPECT_STREQ(e.what(), "Error: The parameter 'Foo' is not recognized.");
  }
  EXPECT_EQ(Keys(*unknown), (std::vector<std::string>{"__Note", "Foo"}));
  const CRef note = Table({{"__Note", CRef("kept")}});
  const std::unique_ptr<CVal> noted = c.fromValue(*note);
  EXPECT_EQ(noted->GetString("__Note"), "kept");
  EXPECT_EQ(Keys(*noted).back(), "__Note");

  // A clone is a record of the same class, equal, without parent.
  const CRef holder = Table({{"Params", CRef(defaults->Clone())}});
  const CVal& held = holder->Get("Params");
  EXPECT_EQ(held.GetParentPtr(), holder.Ptr());
  const CRef clone(held.Clone());
  const CVal& cloned = *clone;
  EXPECT_EQ(typeid(cloned), *c.type);
  EXPECT_TRUE(*clone == held);
  EXPECT_EQ(clone->GetParentPtr(), nullptr);

  const std::string brief = c.brief();
  EXPECT_FALSE(brief.empty());
  EXPECT_EQ(brief.find('\n'), std::string::npos);
}

}  // namespace NJIX::NTaskParamsChecks
