// The default colours: the replies read strictly, and the bytes that give
// them back.
#include "term/colours.h"

namespace term::colours {

bool EndsTheAnswers(std::string_view reply) {
  return reply.size() >= 4 && reply.starts_with("\x1b[?") && reply.back() == 'c';
}

std::optional<std::string> Answered(std::string_view reply, int slot) {
  // The slot number is part of the prefix, so the background's reply is never taken for the
  // foreground's.
  const std::string lead = "\x1b]" + std::to_string(slot) + ";rgb:";
  if (!reply.starts_with(lead)) return std::nullopt;
  reply.remove_prefix(lead.size());
  if (reply.ends_with("\x1b\\")) {
    reply.remove_suffix(2);
  } else if (reply.ends_with('\a')) {
    reply.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  int groups = 1, digits = 0;
  for (char ch : reply) {
    if (ch == '/') {
      // A slash closes a group: "aa//00" fails at its second slash with no digits counted,
      // "aa/aa/aa/" at its third, which would open a fourth group.
      if (digits == 0 || ++groups > 3) return std::nullopt;
      digits = 0;
    } else if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')) {
      if (++digits > 4) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // No slash closes the last group, so it is checked here: "aa/aa/" gets this far with groups 3
  // but digits 0.
  if (groups != 3 || digits == 0) return std::nullopt;
  return "rgb:" + std::string(reply);
}

std::string GiveBack(const std::optional<std::string>& foreground,
                     const std::optional<std::string>& background) {
  std::string bytes;
  // Each colour is decided alone, so one missing answer does not lose the other.
  bytes += foreground ? "\x1b]10;" + *foreground + "\x1b\\" : "\x1b]110\x1b\\";
  bytes += background ? "\x1b]11;" + *background + "\x1b\\" : "\x1b]111\x1b\\";
  return bytes;
}

}  // namespace term::colours
