// The state of one exchange of the HTTP binding, handed to libcurl's
// callbacks: the message posted in pieces, the head and the body received
// within the answer's bound, what a trace is shown (credentials masked), and
// the caller's chance to give up. Errors raised inside a callback are kept
// and raised again once libcurl has returned, so they never unwind through C.
#pragma once

#include "soap/AnswerHead.h"
#include "soap/HttpBinding.h"

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace soap {

// One lives as long as its binding, so the callbacks' data pointers are set
// only when the handle is configured.
struct HttpBinding::Exchange {
    bool post = false;
    std::string_view body;
    std::uint64_t sent = 0;
    const BindingHooks* hooks = nullptr;

    std::string* answer = nullptr;
    std::size_t maxAnswer = 0;
    bool tooLarge = false;
    AnswerHead head;
    bool refusedRedirect = false;
    bool abandoned = false;
    char error[CURL_ERROR_SIZE] = {};
    // The status an answer challenged the last attempt with, and the
    // credentials a screening handler gave for the next; over one exchange.
    int challenge = 0;
    Credentials credentials;
    // An error raised inside a callback: kept, the transfer stopped, and
    // raised again once libcurl has returned, so it never unwinds through C.
    std::exception_ptr failure;

    // Starts an exchange that posts `message` (when `isPost`) and receives into `out`, at most `limit` bytes.
    void begin(bool isPost, std::string_view message, std::string& out, std::size_t limit);

    // libcurl's callbacks; `self` is the exchange.
    static size_t readBody(char* destination, size_t size, size_t count, void* self) noexcept;
    static int seekBody(void* self, curl_off_t offset, int origin) noexcept;
    static size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept;
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) noexcept;
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;
    static size_t onBody(char* data, size_t size, size_t count, void* self) noexcept;

private:
    size_t read(char* destination, size_t room);
    size_t header(std::string_view line);
};

// A request head with the values of the credential headers replaced by "***".
std::string maskedCredentials(std::string_view head);

} // namespace soap
