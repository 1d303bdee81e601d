/*
 * Checks NameTable, which stores one value per pair of section and key. Pairs that would join to
 * the same text, or that differ by one byte, must stay separate entries. A reference returned by
 * insert must stay valid while the table grows, and erasing a key, erasing a section or clearing
 * must remove exactly what they name.
 */
#include "common/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::common {
namespace {

struct Names {
  std::string section;
  std::string key;
};

// Pairs that share bytes across the border between section and key, that
// differ only in a byte each way of the word boundaries, or are empty.
std::vector<Names> Neighbours() {
  // The first five pairs all give "a:b:c" when joined with ':', and the next three all give "ab"
  // when joined with nothing, so a table keyed on the joined text would merge them.
  std::vector<Names> names = {
      {"a:b", "c"}, {"a", "b:c"}, {"a:b:c", ""}, {"", "a:b:c"}, {"", ""},
      {"ab", ""},   {"a", "b"},   {"", "ab"},
  };
  const std::string base = "INI_NOTIFICATION_SECTION_X";  // 26 bytes
  // For length 1 all three positions are 0, so the same pair is pushed three times, which is why
  // the filling loop skips repeats.
  for (size_t length : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 26})
    for (size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string s = base.substr(0, length);
      s[at] = '#';
      names.push_back({s, "Key"});
      names.push_back({"Section", s});
    }
  return names;
}

TEST(NameTable, EveryNeighbourIsItsOwnEntry) {
  const std::vector<Names> names = Neighbours();
  NameTable<size_t> table;
  for (size_t i = 0; i < names.size(); ++i) {
    // A repeat keeps the index of its first occurrence, so the check below compares names rather
    // than indices.
    if (table.find(names[i].section, names[i].key) != nullptr) continue;  // a repeat
    table.insert(names[i].section, names[i].key, i);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t* found = table.find(names[i].section, names[i].key);
    ASSERT_NE(found, nullptr) << names[i].section << "|" << names[i].key;
    EXPECT_EQ(names[*found].section, names[i].section);
    EXPECT_EQ(names[*found].key, names[i].key);
  }
  EXPECT_EQ(table.find("a:b", "c:"), nullptr);
  // Every generated section or key contains '#', so the plain pair "Section"/"Key" was never
  // inserted.
  EXPECT_EQ(table.find("Section", "Key"), nullptr);
}

TEST(NameTable, PointersStayValidWhileTheTableGrows) {
  NameTable<std::string> table;
  // The reference is held across about a thousand more inserts; the address comparison proves the
  // value was not moved.
  std::string& first = table.insert("S", "K0", "zero");
  for (int i = 1; i < 1000; ++i)
    table.insert("S", "K" + std::to_string(i), "v" + std::to_string(i));
  EXPECT_EQ(first, "zero");
  EXPECT_EQ(&first, table.find("S", "K0"));
  for (int i = 1; i < 1000; ++i)
    ASSERT_EQ(*table.find("S", "K" + std::to_string(i)), "v" + std::to_string(i));
}

TEST(NameTable, ErasingAKeyOrASectionKeepsTheRest) {
  NameTable<int> table;
  for (int i = 0; i < 40; ++i) {
    table.insert("A", "k" + std::to_string(i), i);
    table.insert("B", "k" + std::to_string(i), 100 + i);
  }
  table.erase("A", "k7");
  // Erasing a name that is absent must be a harmless no-op.
  table.erase("A", "missing");
  EXPECT_EQ(table.find("A", "k7"), nullptr);
  ASSERT_NE(table.find("B", "k7"), nullptr);
  table.eraseSection("B");
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(table.find("B", "k" + std::to_string(i)), nullptr);
    if (i != 7) {
      ASSERT_NE(table.find("A", "k" + std::to_string(i)), nullptr) << i;
    }
  }
  table.insert("A", "k7", 7);  // erased names can come back
  EXPECT_EQ(*table.find("A", "k7"), 7);
  // After clear the table must accept inserts again.
  table.clear();
  EXPECT_EQ(table.find("A", "k0"), nullptr);
  table.insert("A", "k0", 1);
  EXPECT_EQ(*table.find("A", "k0"), 1);
}

}  // namespace
}  // namespace zel::common
