#include "notify/templates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "notify/template_escape.h"
#include "platform/codepage.h"

namespace zel::notify {
namespace {

// A two-letter token ("%" first second, letters in lower case) and the
// argument it stands for.
struct Token {
  char first;
  char second;
  int source;
};

// How one expansion reads "%" sequences.
struct Syntax {
  std::span<const Token> tokens;
  // First letters whose sequences that form no token are dropped; the
  // other letters' are copied as they stand.
  std::string_view dropsUnmatched;
  bool keepsTrailingPercent;
};

constexpr Token kNumericTokens[] = {
    {'v', 'c', 0}, {'o', 'c', 0}, {'e', 'c', 0}, {'v', 's', 1}, {'o', 's', 1},
    {'v', 'd', 2}, {'o', 'd', 2}, {'v', 'i', 3}, {'d', 'c', 3},
};
constexpr Token kTextTokens[] = {{'c', 'v', 0}, {'c', 't', 1}, {'c', 'p', 2}, {'c', 'u', 3}};
constexpr Token kOutbreakTokens[] = {{'c', 'v', 0}, {'c', 'c', 1}};

constexpr Syntax kNumericSyntax{kNumericTokens, "e", false};
constexpr Syntax kTextSyntax{kTextTokens, "", true};
constexpr Syntax kOutbreakSyntax{kOutbreakTokens, "c", false};

// Numbers longer than this write nothing for their token.
constexpr int kMaxNumberChars = 9;

const Syntax* SyntaxOf(const TemplateExpansion& e) {
  switch (e.kind) {
    case TemplateExpansion::Kind::kNumeric: return &kNumericSyntax;
    case TemplateExpansion::Kind::kText: return &kTextSyntax;
    case TemplateExpansion::Kind::kOutbreak: return &kOutbreakSyntax;
    case TemplateExpansion::Kind::kPlain: break;
  }
  return nullptr;
}

LineBreak LineBreakOf(const TemplateExpansion& e) {
  if (e.kind == TemplateExpansion::Kind::kOutbreak && e.channel != kOutbreakMailBody &&
      e.channel != kOutbreakEventLog)
    return LineBreak::kSpace;
  return LineBreak::kCrLf;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Collects the message into the caller's buffer and counts its full
// length; bytes past the buffer are counted, not written. The buffer keeps
// up to `capacity` bytes so that the cut in Finish can see the byte after
// the last one kept.
class MessageWriter {
 public:
  MessageWriter(char* buffer, size_t capacity)
      : buffer_(capacity > 0 ? buffer : nullptr), capacity_(buffer != nullptr ? capacity : 0) {}

  void Append(std::string_view text) {
    if (length_ < capacity_) {
      size_t n = std::min(text.size(), capacity_ - length_);
      std::memcpy(buffer_ + length_, text.data(), n);
    }
    length_ += text.size();
  }

  size_t length() const { return length_; }

  void Finish() {
    if (buffer_ == nullptr) return;
    size_t keep = length_;
    if (length_ >= capacity_)
      keep = platform::CutAtCharBoundary(buffer_, capacity_, capacity_ - 1);
    buffer_[keep] = '\0';
  }

 private:
  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

// Reads the escaped template one character at a time and writes the
// message: plain text as it is, "%" sequences by the expansion's syntax.
class TokenScanner {
 public:
  TokenScanner(const TemplateExpansion& expansion, MessageWriter& out)
      : expansion_(expansion), syntax_(SyntaxOf(expansion)), out_(out) {}

  void Feed(std::string_view ch) {
    if (syntax_ == nullptr) {
      out_.Append(ch);
      return;
    }
    switch (state_) {
      case State::kText:
        if (ch == "%")
          state_ = State::kPercent;
        else
          out_.Append(ch);
        return;
      case State::kPercent:
        if (ch == "%") {
          out_.Append("%");
        } else if (ch.size() == 1 && OpensToken(Lower(ch[0]))) {
          letter_ = ch[0];
          state_ = State::kLetter;
          return;
        } else {
          // A lone percent sign; the character after it is plain text.
          out_.Append("%");
          out_.Append(ch);
        }
        state_ = State::kText;
        return;
      case State::kLetter:
        WriteSequence(ch);
        state_ = State::kText;
        return;
    }
  }

  // The end of the template: a sequence cut short ends the message.
  void Finish() {
    if (syntax_ == nullptr) return;
    if (state_ == State::kPercent && syntax_->keepsTrailingPercent) out_.Append("%");
    if (state_ == State::kLetter && !Drops(letter_)) {
      out_.Append("%");
      out_.Append(std::string_view(&letter_, 1));
    }
  }

 private:
  enum class State { kText, kPercent, kLetter };

  bool OpensToken(char lower) const {
    for (const Token& t : syntax_->tokens)
      if (t.first == lower) return true;
    return false;
  }

  bool Drops(char letter) const {
    return syntax_->dropsUnmatched.find(Lower(letter)) != std::string_view::npos;
  }

  const Token* Find(char first, std::string_view ch) const {
    if (ch.size() != 1) return nullptr;
    for (const Token& t : syntax_->tokens)
      if (t.first == Lower(first) && t.second == Lower(ch[0])) return &t;
    return nullptr;
  }

  // "%", letter_ and `ch`: a token, or a sequence that forms none.
  void WriteSequence(std::string_view ch) {
    const Token* token = Find(letter_, ch);
    if (token == nullptr) {
      if (!Drops(letter_)) CopySequence(ch);
      return;
    }
    switch (expansion_.kind) {
      case TemplateExpansion::Kind::kNumeric:
        if (expansion_.numbers == nullptr)
          CopySequence(ch);
        else
          WriteNumber(expansion_.numbers[token->source]);
        return;
      case TemplateExpansion::Kind::kText: {
        const NotifyStringArgs* t = expansion_.texts;
        const char* fields[] = {t ? t->argv0 : nullptr, t ? t->argv1 : nullptr,
                                t ? t->argv2 : nullptr, t ? t->argv3 : nullptr};
        const char* text = fields[token->source];
        if (text == nullptr)
          CopySequence(ch);
        else
          out_.Append(text);
        return;
      }
      case TemplateExpansion::Kind::kOutbreak:
        WriteNumber(token->source == 0 ? expansion_.firstCount : expansion_.secondCount);
        return;
      case TemplateExpansion::Kind::kPlain:
        return;
    }
  }

  void CopySequence(std::string_view ch) {
    out_.Append("%");
    out_.Append(std::string_view(&letter_, 1));
    out_.Append(ch);
  }

  void WriteNumber(int32_t value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    if (n > 0 && n <= kMaxNumberChars) out_.Append(std::string_view(digits, static_cast<size_t>(n)));
  }

  const TemplateExpansion& expansion_;
  const Syntax* syntax_;
  MessageWriter& out_;
  State state_ = State::kText;
  char letter_ = 0;  // the letter after "%", as written
};

void Scan(const char* tmpl, const TemplateExpansion& expansion, MessageWriter& out) {
  EscapedReader reader(tmpl, LineBreakOf(expansion));
  TokenScanner scanner(expansion, out);
  std::string_view ch;
  while (reader.Next(&ch)) scanner.Feed(ch);
  scanner.Finish();
}

}  // namespace

TemplateExpansion PlainExpansion() { return TemplateExpansion{}; }

TemplateExpansion NumericExpansion(const int32_t* numbers) {
  TemplateExpansion e;
  e.kind = TemplateExpansion::Kind::kNumeric;
  e.numbers = numbers;
  return e;
}

TemplateExpansion TextExpansion(const NotifyStringArgs* texts) {
  TemplateExpansion e;
  e.kind = TemplateExpansion::Kind::kText;
  e.texts = texts;
  return e;
}

TemplateExpansion OutbreakExpansion(int32_t firstCount, int32_t secondCount, int32_t channel) {
  TemplateExpansion e;
  e.kind = TemplateExpansion::Kind::kOutbreak;
  e.firstCount = firstCount;
  e.secondCount = secondCount;
  e.channel = channel;
  return e;
}

size_t ExpandedLength(const char* tmpl, const TemplateExpansion& expansion) {
  MessageWriter counter(nullptr, 0);
  Scan(tmpl, expansion, counter);
  return counter.length();
}

char* ExpandTemplate(char* tmpl, char* message, size_t capacity,
                     const TemplateExpansion& expansion) {
  // The message is read from the template before the template is
  // rewritten, so measuring and expanding see the same text.
  MessageWriter out(message, capacity);
  Scan(tmpl, expansion, out);
  out.Finish();
  EscapeTemplate(tmpl, LineBreakOf(expansion));
  return message;
}

char* ExpandNumericTemplate(char* tmpl, char* message, size_t capacity, const int32_t* numbers) {
  return ExpandTemplate(tmpl, message, capacity, NumericExpansion(numbers));
}

char* ExpandStringTemplate(char* tmpl, char* message, size_t capacity,
                           const NotifyStringArgs* texts, int32_t /*reserved*/) {
  return ExpandTemplate(tmpl, message, capacity, TextExpansion(texts));
}

char* ExpandPlainTemplate(char* tmpl, char* message, size_t capacity) {
  return ExpandTemplate(tmpl, message, capacity, PlainExpansion());
}

char* ExpandOutbreakTemplate(char* tmpl, char* message, size_t capacity, int32_t firstCount,
                             int32_t secondCount, int32_t channel) {
  return ExpandTemplate(tmpl, message, capacity,
                        OutbreakExpansion(firstCount, secondCount, channel));
}

}  // namespace zel::notify
