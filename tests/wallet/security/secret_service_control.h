#pragma once

// Locks and unlocks the default collection of the test session's Secret Service (the
// throwaway keyring that scripts/with-secret-service.sh starts), to put the real credential
// store into the locked state a user's store can be in.

#include <QString>

namespace pellar::test {

// True inside scripts/with-secret-service.sh.
bool insideTestSecretService();

// Both return an empty text on success, otherwise what went wrong.
QString lockDefaultCollection();
QString unlockDefaultCollection();

}  // namespace pellar::test
