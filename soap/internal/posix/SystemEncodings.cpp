#include "internal/SystemEncodings.h"

namespace soap {

// libxml2 finds every encoding through iconv itself.
void registerSystemEncodings() {}

} // namespace soap
