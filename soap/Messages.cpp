#include "soap/Messages.h"

#include "soap/UriReference.h"

namespace soap::msg {

std::string format(std::string_view fmt, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const bool placeholder = fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'd');
        if (placeholder && next != args.end()) {
            // An address given with a password names it in no message.
            out += maskedPasswords(*next++);
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

} // namespace soap::msg
