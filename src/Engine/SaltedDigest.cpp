/*
 * Computes SHA-256 over the salt followed by the data, using OpenSSL's EVP interface. Returns
 * false on any failed step or an unexpected digest length; the unique_ptr frees the context on
 * every path.
 */
#include "Engine/SaltedDigest.h"

#include <memory>
#include <openssl/evp.h>

namespace Orvane3D
{
bool SaltedSha256(std::span<const uint8_t> salt, std::span<const uint8_t> data, Sha256Digest& digest)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int uiLength = 0;
    return pContext != nullptr && EVP_DigestInit_ex(pContext.get(), EVP_sha256(), nullptr) == 1 &&
           EVP_DigestUpdate(pContext.get(), salt.data(), salt.size()) == 1 &&
           EVP_DigestUpdate(pContext.get(), data.data(), data.size()) == 1 &&
           EVP_DigestFinal_ex(pContext.get(), digest.data(), &uiLength) == 1 && uiLength == digest.size();
}
} // namespace Orvane3D
