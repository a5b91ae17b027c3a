// What the window's two commands do, apart from the window: the proxy set up
// as the window's own HTTPRIO1, the six lines listed about it, the test
// submission, and the text an error is shown with. No Qt here, so that the
// command-line companion does exactly the same.
#pragma once

#include "service/TALUN_0602.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Gives `proxy` the stored settings of the window's HTTPRIO1: the WSDL
// location (`wsdlLocation`, or the default WSDL address when empty), and the
// web node's and converter's settings.
void configureLikeHTTPRIO1(soap::THTTPRIO& proxy, const std::string& wsdlLocation = {});

// Hands six lines about `proxy` to `append`, each as soon as its value is
// known: service (fetching the WSDL document when it is not loaded),
// location, port, URL, name and class, each behind a 12-character label.
// An error ends the listing where it happens.
void listProxy(soap::THTTPRIO& proxy, const std::function<void(const std::string& line)>& append);

// What the user is told when the service's answer holds no record.
inline constexpr const char* NoResultRecord = "The service's answer holds no result record";

// Submits the test weighing record through `port`; the answer, or null when
// it held no record, is the caller's. Blocks until the answer or an error.
std::unique_ptr<TALUN_0602_Resp> submitTestRecord(TALUN_0602Soap& port);

// The request SubmitDocument_0602 would post for `request` through
// `port`, and its SOAP action, exactly as a call posts them; nothing is
// posted (in WSDL mode the document is read first, as for a call).
std::pair<std::string, std::string> submissionRequest(TALUN_0602Soap& port, TALUN_0602_Req& request);

// Posts `body` exactly as given as a call of SubmitDocument_0602 through
// `port`, with `action` as its SOAP action where given (else the call's
// own), and reads the answer as a call's: for a tester's negative tests.
// The answer, or null when it held no record, is the caller's.
std::unique_ptr<TALUN_0602_Resp> submitWritten(TALUN_0602Soap& port, std::string_view body,
                                               const std::optional<std::string>& action);

// Gives the answer of a submission (null when it held no record), or raises its error.
using SubmissionAnswer = std::function<std::unique_ptr<TALUN_0602_Resp>()>;

// submitWritten() with its exchange run on `loop`, beside others: `done` is
// told from the loop's run(), with what submitWritten() would return or
// raise. `body` must stay until then. Raises what submitWritten() raises
// before anything is sent.
void startWritten(TALUN_0602Soap& port, soap::ExchangeLoop& loop, std::string_view body,
                  const std::optional<std::string>& action, std::function<void(const SubmissionAnswer&)> done);

// `message` with a "." appended when its last character sorts above "." by
// byte order (a multi-byte character counts as one character): the text the
// user is shown.
std::string withFullStop(const std::string& message);
