// One log of the C&C alert's log cache: a map from item key to text for
// the keys 1 to 11, held in place (one slot per key and a mask of the keys
// present) so that making and dropping an item costs no node per key.
//
// The map operations it offers behave as those of a map: emplace keeps a
// text already present; operator[] inserts an empty text; at throws
// std::out_of_range for a key that is absent; find gives a pointer to the
// (key, text) pair, or end() (null) when the key is absent. A key outside
// 1..11 is never present: find gives end(), emplace inserts nothing, and
// operator[] throws std::out_of_range. There is no iteration.
// Not thread-safe; a value type.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

class CCCAOutAlertLogItem {
 public:
  static constexpr int32_t kMaxKey = 11;
  using Entry = std::pair<int32_t, std::string>;

  CCCAOutAlertLogItem() = default;
  CCCAOutAlertLogItem(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) emplace(e.first, e.second);
  }

  // Inserts `text` under `key` unless the key is present; true when inserted.
  template <typename Text>
  bool emplace(int32_t key, Text&& text) {
    if (!Valid(key) || contains(key)) return false;
    Entry& e = slots_[Index(key)];
    e.first = key;
    e.second = std::forward<Text>(text);
    present_ |= Bit(key);
    return true;
  }
  std::string& operator[](int32_t key) {
    if (!Valid(key)) throw std::out_of_range("CCCAOutAlertLogItem: no such key");
    if (!contains(key)) emplace(key, std::string());
    return slots_[Index(key)].second;
  }
  const std::string& at(int32_t key) const {
    if (!contains(key)) throw std::out_of_range("CCCAOutAlertLogItem: key absent");
    return slots_[Index(key)].second;
  }
  const Entry* find(int32_t key) const { return contains(key) ? &slots_[Index(key)] : nullptr; }
  const Entry* end() const { return nullptr; }
  bool contains(int32_t key) const { return Valid(key) && (present_ & Bit(key)) != 0; }
  size_t size() const { return static_cast<size_t>(std::popcount(present_)); }
  bool empty() const { return present_ == 0; }

  friend bool operator==(const CCCAOutAlertLogItem& a, const CCCAOutAlertLogItem& b) {
    if (a.present_ != b.present_) return false;
    for (int32_t key = 1; key <= kMaxKey; ++key)
      if (a.contains(key) && a.at(key) != b.at(key)) return false;
    return true;
  }
  // "{1: "text", 3: "text"}", for test messages.
  friend std::ostream& operator<<(std::ostream& os, const CCCAOutAlertLogItem& item) {
    os << '{';
    const char* separator = "";
    for (int32_t key = 1; key <= kMaxKey; ++key) {
      if (!item.contains(key)) continue;
      os << separator << key << ": \"" << item.at(key) << '"';
      separator = ", ";
    }
    return os << '}';
  }

 private:
  static bool Valid(int32_t key) { return key >= 1 && key <= kMaxKey; }
  static size_t Index(int32_t key) { return static_cast<size_t>(key - 1); }
  static uint16_t Bit(int32_t key) { return static_cast<uint16_t>(1u << Index(key)); }

  std::array<Entry, kMaxKey> slots_;
  uint16_t present_ = 0;
};
