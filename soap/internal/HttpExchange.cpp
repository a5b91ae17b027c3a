/*
 * Feeds a request body to libcurl piece by piece and gathers the answer's head and body, with
 * begin() resetting the state the callbacks then share. The static callbacks recover the exchange
 * from `self`, and a C++ exception goes into `failure` instead of through libcurl's C frames. To
 * stop a transfer, a callback returns a value libcurl takes as an error, and a flag or `failure`
 * keeps the reason.
 */
#include "internal/HttpExchange.h"

#include "soap/Text.h"

#include <algorithm>
#include <cstring>

namespace soap {

// Goes line by line and keeps the header's name as sent and its line ending: "authorization: Basic
// abc\r\n" becomes "authorization: ***\r\n". A last line without a line feed is handled too.
std::string maskedCredentials(std::string_view head)
{
    std::string out;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end == std::string_view::npos ? head.size() : end + 1);
        head.remove_prefix(line.size());
        for (const std::string_view name : {"Authorization:", "Proxy-Authorization:"})
            if (startsWithIgnoringCase(line, name)) {
                out.append(line.substr(0, name.size())).append(" ***");
                line = line.ends_with("\r\n") ? "\r\n" : line.ends_with('\n') ? "\n" : "";
                break;
            }
        out.append(line);
    }
    return out;
}

// Leaves `hooks`, `challenge` and `credentials` as they are. Both `message` and `out` are held by
// reference, so they must outlive the transfer.
void HttpBinding::Exchange::begin(bool isPost, std::string_view message, std::string& out, std::size_t limit)
{
    post = isPost;
    body = message;
    sent = 0;
    answer = &out;
    answer->clear();
    maxAnswer = limit;
    tooLarge = false;
    head.clear();
    refusedRedirect = false;
    abandoned = false;
    error[0] = '\0';
    failure = nullptr;
}

size_t HttpBinding::Exchange::readBody(char* destination, size_t size, size_t count, void* self) noexcept
{
    try {
        return static_cast<Exchange*>(self)->read(destination, size * count);
    } catch (...) {
        static_cast<Exchange*>(self)->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

size_t HttpBinding::Exchange::read(char* destination, size_t room)
{
    // With 10 bytes to post and 4 sent, at most 6 are given, fewer if the room or the limit is
    // smaller. Zero tells libcurl that the body has ended.
    const std::size_t want = std::min({room, SingleSendLimit, body.size() - sent});
    if (want == 0)
        return 0;
    std::memcpy(destination, body.data() + sent, want);
    sent += want;
    if (hooks->afterPiecePosted)
        hooks->afterPiecePosted(want);
    return want;
}

// Lets libcurl rewind the body when it has to send it again. An offset equal to the body's size is
// accepted, and the next read then gives 0.
int HttpBinding::Exchange::seekBody(void* self, curl_off_t offset, int origin) noexcept
{
    auto& x = *static_cast<Exchange*>(self);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > x.body.size())
        return CURL_SEEKFUNC_CANTSEEK;
    x.sent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

size_t HttpBinding::Exchange::onHeader(char* data, size_t size, size_t count, void* self) noexcept
{
    try {
        return static_cast<Exchange*>(self)->header(std::string_view(data, size * count));
    } catch (...) {
        static_cast<Exchange*>(self)->failure = std::current_exception();
        return 0;
    }
}

size_t HttpBinding::Exchange::header(std::string_view line)
{
    // See Other would go on as a GET without the message: the call would
    // seem to succeed although the record never arrived.
    if (head.take(line) && post && head.status == 303) {
        refusedRedirect = true;
        // A count other than the line's length makes libcurl end the transfer.
        return 0;
    }
    return line.size();
}

int HttpBinding::Exchange::onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) noexcept
{
    auto& x = *static_cast<Exchange*>(self);
    try {
        const std::string_view bytes(data, size);
        switch (type) {
        case CURLINFO_HEADER_OUT:
            x.hooks->trace(TracePart::SentHead, maskedCredentials(bytes));
            break;
        case CURLINFO_DATA_OUT:
            x.hooks->trace(TracePart::SentBody, bytes);
            break;
        case CURLINFO_HEADER_IN:
            x.hooks->trace(TracePart::ReceivedHead, bytes);
            break;
        case CURLINFO_DATA_IN:
            x.hooks->trace(TracePart::ReceivedBody, bytes);
            break;
        default:
            break;
        }
    } catch (...) {
        // An error kept earlier is not replaced by one from the trace.
        if (!x.failure)
            x.failure = std::current_exception();
    }
    return 0;
}

int HttpBinding::Exchange::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto& x = *static_cast<Exchange*>(self);
    try {
        x.abandoned = x.hooks->abandon && x.hooks->abandon();
    } catch (...) {
        x.failure = std::current_exception();
        return 1;
    }
    return x.abandoned ? 1 : 0;
}

size_t HttpBinding::Exchange::onBody(char* data, size_t size, size_t count, void* self) noexcept
{
    auto& x = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    // The answer never outgrows `maxAnswer`, so the subtraction cannot wrap. With a limit of 100
    // and 90 bytes held, a piece of 10 fits; one of 11 is refused whole.
    if (length > x.maxAnswer - x.answer->size()) {
        x.tooLarge = true;
        return 0;
    }
    try {
        x.answer->append(data, length);
        if (x.hooks->afterPieceReceived)
            x.hooks->afterPieceReceived(length);
    } catch (...) {
        x.failure = std::current_exception();
        return 0;
    }
    return length;
}

} // namespace soap
