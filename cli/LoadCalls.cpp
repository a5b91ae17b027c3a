#include "LoadCalls.h"

#include "service/Commands.h"

#include <stdexcept>

LoadCalls::LoadCalls(RecordSource* source, std::size_t mostKept) : source_(source), mostKept_(mostKept) {}

std::shared_ptr<const PreparedCall> LoadCalls::written(RecordRow row, TALUN_0602Soap& port)
{
    const auto request = row.request();
    auto [body, action] = submissionRequest(port, *request);
    return std::make_shared<const PreparedCall>(PreparedCall{std::move(row), std::move(body), std::move(action)});
}

void LoadCalls::prepare(TALUN_0602Soap& port)
{
    if (!source_) {
        kept_.push_back(written(testRecordRow(), port));
        return;
    }
    file_ = source_->open();
    std::size_t size = 0;
    while (std::optional<RecordRow> row = file_->next()) {
        // A record of generated values is written for each call; kept here as it is read.
        auto call = row->generated ? std::make_shared<const PreparedCall>(PreparedCall{std::move(*row), {}, {}})
                                   : written(std::move(*row), port);
        size += call->body.size() + sizeof(PreparedCall);
        for (const auto& [name, value] : call->row.fields)
            size += name.size() + value.size();
        if (size > mostKept_) {
            // Too many to keep: the calls read the file as they go.
            kept_.clear();
            file_ = source_->open();
            return;
        }
        kept_.push_back(std::move(call));
    }
    file_.reset();
}

std::shared_ptr<const PreparedCall> LoadCalls::next(long index, TALUN_0602Soap& port)
{
    if (!kept_.empty()) {
        const std::shared_ptr<const PreparedCall>& call = kept_[static_cast<std::size_t>(index) % kept_.size()];
        // Each call makes its record's generated parts again: {{seq}} gives every call its own.
        return call->row.generated ? written(call->row.sentAs(index + 1), port) : call;
    }
    std::optional<RecordRow> row;
    {
        std::lock_guard guard(lock_);
        row = file_->next();
        if (!row) {
            file_ = source_->open();
            row = file_->next();
        }
    }
    if (!row)
        throw std::runtime_error("The record file '" + source_->name() + "' holds no record any more");
    return written(row->generated ? row->sentAs(index + 1) : std::move(*row), port);
}
