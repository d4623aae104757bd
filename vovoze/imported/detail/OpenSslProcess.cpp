#include <vovoze/imported/detail/OpenSslProcess.h>

#include <openssl/crypto.h>

namespace vovoze::detail {

void InitOpenSslForProcess() noexcept
{
    // OpenSSL runs its own initialisation once; the flag only matters on the first call.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace vovoze::detail
