// NameTable<T>: values found by a section name and a key name, for the
// configuration caches. An open-addressed table of the entries' hashes: a
// look-up hashes the two names eight bytes at a time and compares the names
// of the entry whose hash matches, so a hit costs one pass over the names
// and one compare of each however many entries there are. Names compare
// byte-wise; section "a:b" with key "c" and section "a" with key "b:c" are
// different entries.
//
// Not thread-safe: the owner guards it. A pointer from find() or insert()
// stays valid until its entry is erased or the table cleared. insert() may
// throw std::bad_alloc, leaving the table as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::common {

template <typename T>
class NameTable {
 public:
  // The value stored under the names, or null.
  T* find(std::string_view section, std::string_view key) {
    if (slots_.empty()) return nullptr;
    const uint64_t hash = Hash(section, key);
    for (size_t i = hash & mask(); slots_[i] != nullptr; i = (i + 1) & mask()) {
      Node* n = slots_[i];
      if (n->hash == hash && Same(n->section, section) && Same(n->key, key)) return &n->value;
    }
    return nullptr;
  }

  // Stores `value` under names that find() does not know.
  T& insert(std::string_view section, std::string_view key, T value) {
    auto node = std::make_unique<Node>(
        Node{std::string(section), std::string(key), Hash(section, key), std::move(value)});
    if ((nodes_.size() + 1) * 2 > slots_.size())
      rebuild(slots_.empty() ? 16 : slots_.size() * 2);  // keeps the table at most half full
    nodes_.reserve(nodes_.size() + 1);
    Node* n = node.get();
    nodes_.push_back(std::move(node));
    place(n);
    return n->value;
  }

  void erase(std::string_view section, std::string_view key) {
    eraseIf([&](const Node& n) { return n.section == section && n.key == key; });
  }

  // Every entry of the section.
  void eraseSection(std::string_view section) {
    eraseIf([&](const Node& n) { return n.section == section; });
  }

  void clear() {
    nodes_.clear();
    slots_.clear();
  }

 private:
  struct Node {
    std::string section;
    std::string key;
    uint64_t hash;
    T value;
  };

  static uint64_t Mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }

  static uint64_t Load(const char* p, size_t n) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
  }

  // The name's bytes in words of eight, and its length. The last word is
  // the name's last eight bytes (overlapping the one before); a name
  // shorter than eight bytes is read as its first and last four, or as its
  // first, middle and last byte, which for a given length covers every
  // byte.
  static uint64_t HashName(uint64_t seed, std::string_view name) {
    const char* p = name.data();
    const size_t n = name.size();
    uint64_t h = seed + n;
    if (n >= 8) {
      for (size_t i = 0; i + 8 < n; i += 8) h = Mix(h, Load(p + i, 8));
      return Mix(h, Load(p + n - 8, 8));
    }
    if (n >= 4) return Mix(h, Load(p, 4) | Load(p + n - 4, 4) << 32);
    if (n > 0) return Mix(h, Load(p, 1) | Load(p + n / 2, 1) << 8 | Load(p + n - 1, 1) << 16);
    return h;
  }

  // Byte-wise equality, a word at a time: names are short, and this is
  // cheaper than a call to memcmp for them.
  static bool Same(const std::string& stored, std::string_view name) {
    size_t n = stored.size();
    if (n != name.size()) return false;
    const char* a = stored.data();
    const char* b = name.data();
    for (; n >= 8; a += 8, b += 8, n -= 8)
      if (Load(a, 8) != Load(b, 8)) return false;
    for (; n > 0; ++a, ++b, --n)
      if (*a != *b) return false;
    return true;
  }

  // The two names are hashed apart (the processor runs both at once) and
  // then combined; the seeds keep section "x" apart from key "x".
  static uint64_t Hash(std::string_view section, std::string_view key) {
    return Mix(HashName(0x51ED27, section), HashName(0x4B3F91, key));
  }

  size_t mask() const { return slots_.size() - 1; }

  // Into the first free slot from its hash on (linear probing).
  void place(Node* n) {
    size_t i = n->hash & mask();
    while (slots_[i] != nullptr) i = (i + 1) & mask();
    slots_[i] = n;
  }

  // A new slot array of `size` (a power of two) holding every node.
  void rebuild(size_t size) {
    std::vector<Node*> slots(size, nullptr);
    slots_.swap(slots);
    for (const auto& n : nodes_) place(n.get());
  }

  template <typename Pred>
  void eraseIf(Pred pred) {
    if (std::erase_if(nodes_, [&](const std::unique_ptr<Node>& n) { return pred(*n); }) == 0)
      return;
    // A slot emptied in place would cut the probe runs through it: place
    // what is left anew (erasing is rare: a write to the file).
    std::fill(slots_.begin(), slots_.end(), nullptr);
    for (const auto& n : nodes_) place(n.get());
  }

  std::vector<std::unique_ptr<Node>> nodes_;  // owns the entries
  std::vector<Node*> slots_;                  // a power of two in size, or empty
};

}  // namespace zel::common
