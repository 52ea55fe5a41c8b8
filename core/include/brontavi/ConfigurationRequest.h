#pragma once

#include <string>

#include "brontavi/FieldRules.h"

namespace brontavi {

// The form body: IP1=...&IP2=...&IP3=...&IP4=...&MAC0=00&MAC1=...&MAC5=...
// Always 79 bytes.
std::string configurationBody(const FieldTexts &fields);

// The whole HTTP/1.1 POST that writes the parameters into the device.
// Fields are normalised first, so short ones go out zero-filled; a field
// that findProblem refuses throws std::invalid_argument, since copying it
// unescaped could rewrite the form body.
std::string configurationRequest(const FieldTexts &fields);

} // namespace brontavi
