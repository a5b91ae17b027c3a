// A message laid out for reading: its HTTP head as it came, then its XML
// body with a line break and indentation added before each tag that starts
// a line, and nothing else changed. Every tag, prefix, namespace
// declaration, attribute in its order, text and comment stays exactly as in
// the bytes, so that a prefix or namespace problem shows as it was sent.
#pragma once

#include <QString>

#include <string>

// A body that is not well-formed XML stays as it came.
QString indentedMessage(const std::string& message);

// `xml` with a line break and two spaces per level before each tag, where
// the text between two pieces of markup is blank (that blank text is
// replaced) or there is none. Text beside markup is left where it is.
QString indentedXml(const QString& xml);
