#include "KeychainKeyStore.h"

// The entry of binstocking-keystore.so, which ModuleKeyStore loads on the first question to the
// secret store.
extern "C" __attribute__((visibility("default"))) SecretKeyStore* binstocking_create_key_store(int timeoutMs)
{
    return new KeychainKeyStore(timeoutMs);
}
