#include "RecordSource.h"

#include "records/CheckedFile.h"
#include "records/OwnerFile.h"
#include "records/RunDescription.h"

#include <iostream>
#include <stdexcept>

RecordSource::RecordSource(const std::string& path, const std::string& format, const std::string& delimiter)
    // Standard input has no name to tell its format by: CSV unless given.
    : path_(path),
      format_(recordFormatOf(path == "-" ? std::string() : path, path == "-" && format.empty() ? "csv" : format)),
      delimiter_(delimiter.empty() ? '\0' : delimiter.front())
{
    if (path != "-")
        return;
    // Kept for the owner only: the records are business data.
    std::string kept;
    CheckedFile copy(ownerfile::createTemporary("weighing-cli-", kept));
    if (!copy.error()) {
        kept_ = kept;
        path_ = kept;
    }
    char buffer[65536];
    while (!copy.error() && (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0))
        copy.write({buffer, static_cast<std::size_t>(std::cin.gcount())});
    copy.close();
    if (copy.error())
        throw std::runtime_error("Cannot keep standard input in a temporary file: " + copy.reason());
}

RecordSource::~RecordSource()
{
    // Closed first: Windows removes no open file.
    stream_.reset();
    std::error_code ignored;
    if (!kept_.empty())
        std::filesystem::remove(kept_, ignored);
}

std::unique_ptr<RecordFile> RecordSource::open()
{
    stream_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
    if (!*stream_)
        throw std::runtime_error("Cannot read the record file '" + name() + "'");
    return std::make_unique<RecordFile>(*stream_, name(), format_, delimiter_);
}

std::string RecordSource::sha256() const
{
    return fileSha256(path_);
}

long RecordSource::check()
{
    const auto file = open();
    long records = 0;
    while (file->next())
        ++records;
    if (records == 0)
        throw std::runtime_error("The record file '" + name() + "' holds no record");
    return records;
}
