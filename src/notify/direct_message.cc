/*
 * Expands a notification template into one heap buffer. DispatchOf picks the expansion from the
 * kind and from which argument pointer is present. ExpandedLength measures the result with that
 * expansion before anything is written. The matching Expand*Template then fills a zeroed buffer of
 * length + 1 bytes, the arguments are traced, and ownership of the buffer moves to out.
 */
#include "notify/direct_message.h"

#include <cstdlib>

#include "common/trace.h"
#include "notify/templates.h"

namespace {

constexpr unsigned kArgumentsLevel = 8;

enum class Dispatch { kEmpty, kPlain, kNumeric, kText };

Dispatch DispatchOf(int32_t kind, const int32_t* numericArgs, const NotifyStringArgs* textArgs) {
  // A recognised kind whose argument pointer is null falls back to plain expansion; for example,
  // kind 2 with null textArgs gives kPlain.
  if (kind == kTextArguments) return textArgs != nullptr ? Dispatch::kText : Dispatch::kPlain;
  if (kind == kNumericArguments)
    return numericArgs != nullptr ? Dispatch::kNumeric : Dispatch::kPlain;
  return Dispatch::kEmpty;
}

zel::notify::TemplateExpansion ExpansionOf(Dispatch dispatch, const int32_t* numericArgs,
                                           const NotifyStringArgs* textArgs) {
  switch (dispatch) {
    case Dispatch::kNumeric: return zel::notify::NumericExpansion(numericArgs);
    case Dispatch::kText: return zel::notify::TextExpansion(textArgs);
    default: return zel::notify::PlainExpansion();
  }
}

}  // namespace

bool ExpandDirectMessage(const char* exportName, char* messageTemplate, int32_t kind,
                         const int32_t* numericArgs, const NotifyStringArgs* textArgs,
                         int32_t unused, DirectMessage* out) {
  out->text.reset();
  out->length = 0;
  Dispatch dispatch = DispatchOf(kind, numericArgs, textArgs);
  // kEmpty is never measured; it gets a 1-byte zeroed buffer, so the result is an empty string and
  // the call still succeeds.
  size_t length = dispatch == Dispatch::kEmpty
                      ? 0
                      : zel::notify::ExpandedLength(messageTemplate,
                                                    ExpansionOf(dispatch, numericArgs, textArgs));
  size_t capacity = length + 1;
  // calloc zeroes the buffer, which supplies the terminator and the empty text for kEmpty.
  zel::MallocPtr<char> buffer(static_cast<char*>(std::calloc(capacity, 1)));
  if (buffer == nullptr) return false;

  namespace n = zel::notify;
  switch (dispatch) {
    case Dispatch::kText: {
      n::ExpandStringTemplate(messageTemplate, buffer.get(), capacity, textArgs, unused);
      // Only for the trace: a null argv2 is shown as "(null)".
      const char* argv2 = textArgs->argv2 != nullptr ? textArgs->argv2 : "(null)";
      ZEL_TRACE(kArgumentsLevel, "[%s] argv2(%s)", exportName, argv2);
      break;
    }
    case Dispatch::kNumeric:
      n::ExpandNumericTemplate(messageTemplate, buffer.get(), capacity, numericArgs);
      // The trace reads numericArgs[0] to [3], so a numeric call needs four numbers.
      ZEL_TRACE(kArgumentsLevel, "[%s] argu0(%d) argu1(%d) argu2(%d) argu3(%d)", exportName,
                numericArgs[0], numericArgs[1], numericArgs[2], numericArgs[3]);
      break;
    case Dispatch::kPlain:
      n::ExpandPlainTemplate(messageTemplate, buffer.get(), capacity);
      break;
    case Dispatch::kEmpty:
      break;
  }
  // The buffer reaches out only after expansion, so a failed allocation leaves out as reset above.
  out->text = std::move(buffer);
  out->length = length;
  return true;
}
