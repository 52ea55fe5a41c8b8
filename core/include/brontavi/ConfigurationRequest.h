#pragma once

#include <string>

#include "brontavi/FieldRules.h"

namespace brontavi {

// The form body: IP1=...&IP2=...&IP3=...&IP4=...&MAC0=00&MAC1=...&MAC5=...
// Always 79 bytes: the fields are checkFields' own, normalised.
std::string configurationBody(const SendableFields &fields);

// The whole HTTP/1.1 POST that writes the parameters into the device.
std::string configurationRequest(const SendableFields &fields);

} // namespace brontavi
