// The head of an HTTP answer, read one line at a time as libcurl hands the
// lines over: status, reason phrase, Content-Type and Location.
#pragma once

#include <string>
#include <string_view>

namespace soap {

struct AnswerHead {
    int status = 0;
    std::string reason;
    std::string contentType;   // the whole value; empty when the header is missing
    std::string location;

    // Takes one header line, its line end included or not. A status line
    // starts a new head (after a redirect or an interim answer). Returns true
    // at the blank line that ends a head.
    bool take(std::string_view line);
    // Empties the head for the next answer, keeping the room its texts had.
    void clear();
};

// The boundary of a multipart answer: the text after "boundary=" up to the
// next ";" (quotes kept); empty when the type is not multipart/related.
std::string mimeBoundaryOf(std::string_view contentType);

// `s` without blanks and tabs around it, nor a line end after it.
std::string_view trimmedLine(std::string_view s);

} // namespace soap
