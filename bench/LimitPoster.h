// The limit a call is measured against: libcurl alone posting the bytes of
// the test request on one kept-alive handle, with the same headers, to the
// same kind of server.
#pragma once

#include "support/GoldenRequest.h"

#include <curl/curl.h>

#include <string>

class LimitPoster {
public:
    explicit LimitPoster(const std::string& url) : body_(goldenRequest()), url_(url)
    {
        for (const auto& [name, value] : goldenRequestHeaders())
            headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
        // The binding keeps libcurl from adding these two.
        for (const char* h : {"Accept:", "Expect:"})
            headers_ = curl_slist_append(headers_, h);
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    }
    ~LimitPoster()
    {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    LimitPoster(const LimitPoster&) = delete;
    LimitPoster& operator=(const LimitPoster&) = delete;

    // Whether the post was answered.
    bool post()
    {
        answer_.clear();
        return curl_easy_perform(curl_) == CURLE_OK;
    }

private:
    std::string body_;
    std::string url_;
    CURL* curl_ = curl_easy_init();
    curl_slist* headers_ = nullptr;
    std::string answer_;
};
