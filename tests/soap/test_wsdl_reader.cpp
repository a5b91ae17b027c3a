// The WSDL reader, which reads a document as it is parsed and keeps no tree,
// against the reader on libxml2's tree it replaced: over generated documents
// that put each element the lookup reads (services, ports, addresses,
// bindings, operations, inputs and bodies, in every binding namespace) in
// and out of their places, first and later, with attributes present or not,
// beside text, comments and instructions, and over the fuzz corpus.
#include "reference/TreeWsdlReader.h"

#include "soap/Errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace soap::wsdl;

namespace {

template <class Items, class Describe>
void describeEach(std::string& out, const Items& items, Describe describe)
{
    out += '[';
    for (const auto& item : items)
        describe(out, item);
    out += ']';
}

std::string optionalText(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "none"; }

// Everything a lookup or a listing can read of the definitions, written out.
std::string describe(const std::vector<Service>& services, const std::vector<Binding>& bindings,
                     const std::vector<std::string>& imports, const std::string& qualified)
{
    std::string out = "qualified " + qualified + " services ";
    describeEach(out, services, [](std::string& o, const Service& s) {
        o += "(service '" + s.name + "' ";
        describeEach(o, s.ports, [](std::string& p, const Port& port) {
            p += "(port '" + port.name + "' '" + port.binding + "' " + (port.hasChildNodes ? "children" : "empty") +
                 " " + optionalText(port.soapAddress) + " " + optionalText(port.soap12Address) + ")";
        });
        o += ")";
    });
    out += " bindings ";
    describeEach(out, bindings, [](std::string& o, const Binding& b) {
        o += "(binding '" + b.name + "' verb " + optionalText(b.httpVerb) + " soap '" + b.soapVersion + "' ";
        describeEach(o, b.operations, [](std::string& p, const BindingOperation& op) {
            p += "(operation '" + op.name + "' '" + op.soapAction + "' '" + op.inputBodyNamespace + "' '" +
                 op.listedAction + "' '" + op.style + "' '" + op.inputUse + "' '" + op.listedNamespace + "' '" +
                 op.outputBodyNamespace + "')";
        });
        o += ")";
    });
    out += " imports ";
    describeEach(out, imports, [](std::string& o, const std::string& i) { o += "'" + i + "' "; });
    return out;
}

// What reading ends in: the definitions, "not WSDL", or the error.
template <class Read>
std::string outcomeOf(Read read)
{
    try {
        return read();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

std::string withProductReader(const std::string& text)
{
    return outcomeOf([&] {
        const auto d = Definitions::read(text);
        return d ? describe(d->services(), d->bindings(), d->imports(), d->qualified("X")) : "not WSDL";
    });
}

std::string withTreeReader(const std::string& text)
{
    return outcomeOf([&] {
        const auto d = readDefinitionsWithTree(text);
        return d ? describe(d->services, d->bindings, d->imports,
                            d->targetPrefix.empty() ? "X" : d->targetPrefix + ":X")
                 : "not WSDL";
    });
}

// Makes documents of random shape from a seed: each choice is drawn from
// the few values where the readers could part.
class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : random_(seed) {}

    std::string document()
    {
        std::string children;
        for (int i = count(5); i > 0; --i) {
            switch (count(5)) {
            case 0: case 1: children += service(); break;
            case 2: case 3: children += binding(); break;
            case 4: children += element("w", "import", attribute("location", {"other.wsdl", "b&amp;c"})); break;
            default: children += element("w", "types", ""); break;
            }
            children += between();
        }
        const std::string root = chance(10) ? "o" : "w";
        const std::string declarations = R"( xmlns:w="http://schemas.xmlsoap.org/wsdl/")"
                                         R"( xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/")"
                                         R"( xmlns:s12="http://schemas.xmlsoap.org/wsdl/soap12/")"
                                         R"( xmlns:h="http://schemas.xmlsoap.org/wsdl/http/")"
                                         R"( xmlns:o="urn:other" xmlns:t="urn:t" xmlns:u="URN:T")";
        return "<?xml version=\"1.0\"?>\n<" + root + ":definitions" + declarations + " targetNamespace=\"" +
               pick({"urn:t", "URN:T", "urn:u"}) + "\">" + children + "</" + root + ":definitions>";
    }

private:
    int count(int most) { return std::uniform_int_distribution<int>(0, most)(random_); }
    bool chance(int oneIn) { return count(oneIn - 1) == 0; }
    std::string pick(std::initializer_list<const char*> values)
    {
        return *(values.begin() + count(static_cast<int>(values.size()) - 1));
    }
    std::string ns() { return pick({"s", "s", "s12", "o", "w", "h"}); }

    std::string attribute(const char* name, std::initializer_list<const char*> values)
    {
        return chance(5) ? "" : std::string(" ") + name + "=\"" + pick(values) + "\"";
    }

    std::string between() { return pick({"", "", " ", "\n  ", "<!-- c -->", "<?pi x?>", "text", "<![CDATA[c]]>"}); }

    std::string element(const std::string& prefix, const char* name, const std::string& attributes,
                        const std::string& content = {})
    {
        const std::string tag = prefix + ":" + name;
        if (content.empty() && chance(2))
            return "<" + tag + attributes + "/>";
        return "<" + tag + attributes + ">" + content + "</" + tag + ">";
    }

    std::string operation()
    {
        std::string content = between();
        for (int i = count(3); i > 0; --i) {
            if (const int kind = count(4); kind < 2) {
                content += element(ns(), "operation",
                                   attribute("soapAction", {"urn:a", "", "urn:b&amp;c", "x&#38;y"}) +
                                       attribute("style", {"rpc", "document", ""}));
            } else if (kind < 4) {
                std::string bodies;
                for (int b = count(2); b > 0; --b)
                    bodies += element(ns(), "body", attribute("use", {"encoded", "literal"}) +
                                                        attribute("namespace", {"urn:n", "urn:m"})) + between();
                content += element(pick({"w", "w", "o"}), "input", "", bodies);
            } else {
                content += element("w", "output", "");
            }
            content += between();
        }
        return element(pick({"w", "w", "s"}), "operation", attribute("name", {"Op", "SubmitDocument_0602", "t:Op"}),
                       content);
    }

    std::string binding()
    {
        std::string content = between();
        for (int i = count(4); i > 0; --i) {
            content += chance(3) ? element(ns(), "binding", attribute("style", {"rpc", "document", ""}) +
                                                               attribute("verb", {"POST", "GET"}))
                                 : operation();
            content += between();
        }
        return element(pick({"w", "w", "w", "o"}), "binding", attribute("name", {"B", "t:B"}), content);
    }

    std::string port()
    {
        std::string content = pick({"", "", " ", "\n", "<!--x-->", "t", "<?p?>"});
        for (int i = count(2); i > 0; --i)
            content += element(ns(), "address", attribute("location", {"http://a/x", "http://b/y?a=1&amp;b=2", ""})) +
                       between();
        return element(pick({"w", "w", "o"}), "port",
                       attribute("name", {"P", "t:P"}) + attribute("binding", {"t:B", "B", "u:B", "t:Missing"}), content);
    }

    std::string service()
    {
        std::string ports;
        for (int i = count(3); i > 0; --i)
            ports += port() + between();
        return element(pick({"w", "w", "o"}), "service", attribute("name", {"S", "t:S"}), ports);
    }

    std::mt19937 random_;
};

} // namespace

TEST(WsdlReader, ReadsEveryGeneratedShapeAsTheTreeReaderDid)
{
    DocumentMaker maker(20270102);
    int listed = 0;
    for (int i = 0; i < 8000; ++i) {
        const std::string text = maker.document();
        const std::string read = withProductReader(text);
        ASSERT_EQ(read, withTreeReader(text)) << text;
        listed += read.find("(operation") != std::string::npos && read.find("(port") != std::string::npos;
    }
    // The shapes reach what a listing shows, not only refusals and empty documents.
    EXPECT_GT(listed, 500);
}

TEST(WsdlReader, ReadsTheFuzzCorpusAsTheTreeReaderDid)
{
    int compared = 0;
    for (const char* folder : {WSDL_CORPUS, WSDL_REGRESSIONS})
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            EXPECT_EQ(withProductReader(bytes.str()), withTreeReader(bytes.str())) << entry.path();
            ++compared;
        }
    EXPECT_GE(compared, 5);
}

// A document type stops the reading as it is parsed; the document is read
// from its tree, where entity references are expanded.
TEST(WsdlReader, ReadsADocumentWithEntitiesFromItsTree)
{
    const std::string text = R"(<!DOCTYPE w:definitions [<!ENTITY loc "http://a/x?b=1&#38;amp;c=2">]>)"
                             R"(<w:definitions xmlns:w="http://schemas.xmlsoap.org/wsdl/" )"
                             R"(xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/" targetNamespace="urn:t">)"
                             R"(<w:service name="S"><w:port name="P" binding="B">&loc;<s:address location="&loc;"/>)"
                             R"(</w:port></w:service></w:definitions>)";
    const auto d = Definitions::read(text);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->services().at(0).ports.at(0).soapAddress, "http://a/x?b=1&c=2");
    EXPECT_EQ(withProductReader(text), withTreeReader(text));
}
