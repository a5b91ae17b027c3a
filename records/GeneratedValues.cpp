#include "records/GeneratedValues.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>

namespace generated {

namespace {

// Calls `part` with each name between "{{" and "}}" and `text` with the text
// between them ("{{{{" gives "{{").
template <class Text, class Part>
void walk(const std::string& value, Text text, Part part)
{
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t open = value.find("{{", at);
        if (open == std::string::npos) {
            text(value.substr(at));
            return;
        }
        text(value.substr(at, open - at));
        if (value.compare(open, 4, "{{{{") == 0) {
            text("{{");
            at = open + 4;
            continue;
        }
        const std::size_t close = value.find("}}", open + 2);
        if (close == std::string::npos)
            throw std::invalid_argument("opens {{ without closing it with }} (write {{{{ for a {{ of its own)");
        part(value.substr(open + 2, close - open - 2));
        at = close + 2;
    }
}

int digitsOf(const std::string& name)
{
    const std::string count = name.substr(7);
    if (count.empty() || count.size() > 2 || count.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(count) < 1 || std::stoi(count) > 18)
        throw std::invalid_argument("holds {{" + name + "}}: the digits of random are 1 to 18");
    return std::stoi(count);
}

constexpr const char* FieldPart = "field:";

// Whether `name` takes a field of the request, and is one of `fields`.
bool takesField(const std::string& name, const std::vector<std::string>& fields)
{
    if (!name.starts_with(FieldPart) || fields.empty())
        return false;
    if (std::find(fields.begin(), fields.end(), name.substr(6)) == fields.end())
        throw std::invalid_argument("holds {{" + name + "}}, but the request has no field " + name.substr(6));
    return true;
}

// What `name` makes for the record `seq`; with `seq` 0 only checked.
std::string made(const std::string& name, long seq)
{
    if (name == "seq")
        return std::to_string(seq);
    if (name == "today" || name == "now") {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        char text[16];
        std::strftime(text, sizeof text, name == "today" ? "%Y%m%d" : "%H%M%S", &local);
        return text;
    }
    if (name.starts_with("random:")) {
        const int digits = digitsOf(name);
        thread_local std::mt19937_64 random{std::random_device{}()};
        std::uniform_int_distribution<int> digit(0, 9);
        std::string out;
        for (int i = 0; i < digits; ++i)
            out += static_cast<char>('0' + digit(random));
        return out;
    }
    if (name.starts_with("env:")) {
        const char* value = std::getenv(name.substr(4).c_str());
        if (!value)
            throw std::invalid_argument("holds {{" + name + "}}, but the variable " + name.substr(4) + " is not set");
        return value;
    }
    throw std::invalid_argument("holds {{" + name + "}}, which is no generated value: write {{seq}}, {{today}}, "
                                "{{now}}, {{random:N}} or {{env:NAME}}");
}

} // namespace

bool check(const std::string& value, const std::vector<std::string>& fields)
{
    if (value.find("{{") == std::string::npos)
        return false;
    walk(value, [](const std::string&) {}, [&](const std::string& name) {
        if (!takesField(name, fields))
            made(name, 0);
    });
    return true;
}

std::string expand(const std::string& value, long seq, const FieldText& field)
{
    if (value.find("{{") == std::string::npos)
        return value;
    std::string out;
    walk(value, [&](const std::string& text) { out += text; }, [&](const std::string& name) {
        out += field && name.starts_with(FieldPart) ? field(name.substr(6)) : made(name, seq);
    });
    return out;
}

} // namespace generated
