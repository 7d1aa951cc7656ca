#pragma once

// The one symbol the identity module exports: its cryptography, valid while the module
// stays loaded. The number in the name changes with the IdentityCrypto interface, so a
// module of another build is refused instead of called wrongly.
namespace vantorel::agent::identity {
class IdentityCrypto;
}

#define VANTOREL_IDENTITY_MODULE_ENTRY "vantorel_identity_crypto_1"

extern "C" const vantorel::agent::identity::IdentityCrypto* vantorel_identity_crypto_1();
