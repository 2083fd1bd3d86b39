#pragma once
// The launcher names keys as the machine's key table does (machine/keys.h), the table the
// automatic operator gives its keys by too.

#include "machine/keys.h"

namespace korax::host {

using machine::ctrl_key;
using machine::key_for_char;
using machine::key_for_token;
using machine::token_for_key;

}  // namespace korax::host
