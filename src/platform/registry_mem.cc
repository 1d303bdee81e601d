// A registry held in memory: a tree of keys with case-insensitive names.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/registry.h"

namespace zel::platform {
namespace {

// Lowercases ASCII letters only; other bytes, including those of non-ASCII characters, pass
// unchanged, so "SOFTWARE" and "Software" both fold to "software".
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits "A\B\C" into components; false for empty components.
bool SplitKey(std::string_view key, std::vector<std::string>* parts) {
  parts->clear();
  if (key.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t sep = key.find('\\', start);
    std::string_view part = key.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty()) return false;
    parts->emplace_back(part);
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

// subkeys is sorted by folded name, so order keeps the creation order that ListSubkeys reports;
// each folded name in order has exactly one entry in subkeys, and name holds the case the key was
// first created with.
struct Key {
  std::string name;
  std::vector<std::pair<std::string, RegValue>> values;  // file order
  std::map<std::string, std::unique_ptr<Key>> subkeys;   // by folded name
  std::vector<std::string> order;                        // folded names, creation order
};

class MemRegistry : public Registry {
 public:
  RegStatus CreateKey(std::string_view key) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Creation fails only when the path does not split; the empty path returns the root, so it
    // succeeds too.
    return Find(key, true) ? RegStatus::kOk : RegStatus::kInvalidParameter;
  }
  RegStatus OpenKey(std::string_view key) override {
    std::lock_guard<std::mutex> lock(mu_);
    return Find(key, false) ? RegStatus::kOk : RegStatus::kNotFound;
  }
  RegStatus GetValue(std::string_view key, std::string_view name, RegValue* out) override {
    std::lock_guard<std::mutex> lock(mu_);
    Key* k = Find(key, false);
    if (!k) return RegStatus::kNotFound;
    auto it = FindValue(k, name);
    if (it == k->values.end()) return RegStatus::kNotFound;
    *out = it->second;
    return RegStatus::kOk;
  }
  RegStatus SetValue(std::string_view key, std::string_view name, const RegValue& v) override {
    std::lock_guard<std::mutex> lock(mu_);
    Key* k = Find(key, true);
    if (!k) return RegStatus::kInvalidParameter;
    auto it = FindValue(k, name);
    // Overwriting keeps the stored name's original case and its place in the list; only new names
    // are appended.
    if (it != k->values.end())
      it->second = v;
    else
      k->values.emplace_back(std::string(name), v);
    return RegStatus::kOk;
  }
  RegStatus DeleteValue(std::string_view key, std::string_view name) override {
    std::lock_guard<std::mutex> lock(mu_);
    Key* k = Find(key, false);
    if (!k) return RegStatus::kNotFound;
    auto it = FindValue(k, name);
    if (it == k->values.end()) return RegStatus::kNotFound;
    k->values.erase(it);
    return RegStatus::kOk;
  }
  RegStatus DeleteKey(std::string_view key) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> parts;
    // The empty path names the root, which has no parent and cannot be deleted.
    if (!SplitKey(key, &parts) || parts.empty()) return RegStatus::kInvalidParameter;
    std::string last = parts.back();
    parts.pop_back();
    Key* parent = Walk(parts, false);
    if (!parent) return RegStatus::kNotFound;
    std::string folded = Fold(last);
    // Erasing the unique_ptr frees the whole subtree with all its values.
    if (parent->subkeys.erase(folded) == 0) return RegStatus::kNotFound;
    // Walk and this method change order and subkeys together, so find lands on the erased name.
    parent->order.erase(std::find(parent->order.begin(), parent->order.end(), folded));
    return RegStatus::kOk;
  }
  RegStatus ListValues(std::string_view key,
                       std::vector<std::pair<std::string, RegValue>>* out) override {
    std::lock_guard<std::mutex> lock(mu_);
    Key* k = Find(key, false);
    if (!k) return RegStatus::kNotFound;
    *out = k->values;
    return RegStatus::kOk;
  }
  RegStatus ListSubkeys(std::string_view key, std::vector<std::string>* out) override {
    std::lock_guard<std::mutex> lock(mu_);
    Key* k = Find(key, false);
    if (!k) return RegStatus::kNotFound;
    out->clear();
    // Looks up by the folded name kept in order and returns the child's name in its first-written
    // case.
    for (const auto& folded : k->order) out->push_back(k->subkeys[folded]->name);
    return RegStatus::kOk;
  }

 private:
  Key* Find(std::string_view key, bool create) {
    std::vector<std::string> parts;
    if (!SplitKey(key, &parts)) return nullptr;
    return Walk(parts, create);
  }
  // Walks one component at a time from root_; with create, each missing component is added in the
  // caller's spelling, so after CreateKey("SOFTWARE") a SetValue on "Software\X" reuses "SOFTWARE"
  // and adds "X".
  Key* Walk(const std::vector<std::string>& parts, bool create) {
    Key* k = &root_;
    for (const auto& part : parts) {
      std::string folded = Fold(part);
      auto it = k->subkeys.find(folded);
      if (it == k->subkeys.end()) {
        if (!create) return nullptr;
        auto child = std::make_unique<Key>();
        child->name = part;
        it = k->subkeys.emplace(folded, std::move(child)).first;
        k->order.push_back(folded);
      }
      k = it->second.get();
    }
    return k;
  }
  static std::vector<std::pair<std::string, RegValue>>::iterator FindValue(Key* k,
                                                                          std::string_view name) {
    // Linear scan that folds each stored name on every comparison.
    std::string folded = Fold(name);
    return std::find_if(k->values.begin(), k->values.end(),
                        [&](const auto& v) { return Fold(v.first) == folded; });
  }

  std::mutex mu_;
  // The unnamed root key, reached by the empty path.
  Key root_;
};

}  // namespace

std::unique_ptr<Registry> NewMemRegistry() { return std::make_unique<MemRegistry>(); }

}  // namespace zel::platform
