#pragma once

// libsecret's headers use "signals" as an identifier, which Qt defines as a keyword: include this
// before any Qt header.
#include <libsecret/secret.h>

// The generic-password schema: matched by the service and account attributes only, so items written
// under the same service and account by any program are found.
const SecretSchema* genericPasswordSchema();
