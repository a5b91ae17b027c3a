// A file written through the C library that keeps the first failure of an
// open, write, flush or close, so that whoever writes it checks once and
// names the file in the program's own words. Used by one thread at a time.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class CheckedFile {
public:
    // Takes `file`; null means opening it failed, for the reason errno gives.
    explicit CheckedFile(std::FILE* file);
    ~CheckedFile();   // closes it; a failure then goes unreported
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    // Each does nothing once a failure came, or after close().
    void write(std::string_view bytes);
    void flush();
    // Flushes and closes the file for good.
    void close();

    // The errno of the first failure; 0 while all went well.
    int error() const { return error_; }
    // The system's words for it ("No space left on device").
    std::string reason() const;
    // The file, for reading back what was written; null after close().
    std::FILE* get() const { return file_; }

private:
    // Keeps errno as the failure when `done` is false.
    void keep(bool done);

    std::FILE* file_;
    int error_ = 0;
};
