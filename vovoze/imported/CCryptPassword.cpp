/*
 * Turns a password into a 32-byte enciphered record and back. The two constructors that take a
 * password go through Protect, which fills a record, adds the check bytes and enciphers it into
 * m_form. The constructor that takes a form does the reverse and keeps the password only if the
 * length and check bytes agree. Both directions derive the cipher key afresh from the key text, so
 * the layout, key prefix and chaining must stay as they are for stored forms to remain readable.
 */
#include <vovoze/imported/CCryptPassword.h>

#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/detail/OpenSslProcess.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace {

// The AES block size; a record is exactly two blocks.
constexpr unsigned int kBlock = 16;
constexpr unsigned int kCheckAt = 30;  // the two check bytes close the record

// Distinguishes this use of the key text from any other hash of the same text.
constexpr char kKeyPrefix[] = "VOVOZE CCryptPassword key v1";

// The destructor wipes the key also when an exception unwinds the stack. OPENSSL_cleanse is used
// because a compiler may drop a plain memset on memory about to die.
struct CipherKey {
    unsigned char bytes[32];
    ~CipherKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

[[noreturn]] void Fail(char const* what)
{
    throw EInetException(Chaine::Format("Password protection failed: %s", what));
}

// Hashes a followed by b with nothing between them. Both callers pass a first part of fixed size,
// so the boundary is never ambiguous.
void Sha256(void const* a, std::size_t aSize, void const* b, std::size_t bSize, unsigned char out[32])
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned int size = 0;
    bool ok = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 && EVP_DigestUpdate(md, a, aSize) == 1 &&
              EVP_DigestUpdate(md, b, bSize) == 1 && EVP_DigestFinal_ex(md, out, &size) == 1 && size == 32;
    // Freed before the throw below; a null context is accepted here.
    EVP_MD_CTX_free(md);
    if (!ok) Fail("SHA-256");
}

void DeriveKey(char const* keyText, CipherKey& key)
{
    vovoze::detail::InitOpenSslForProcess();
    char const* text = keyText ? keyText : "";
    // sizeof counts the prefix's closing zero, so that byte is part of the hash too. The key text
    // ends at its first NUL.
    Sha256(kKeyPrefix, sizeof kKeyPrefix, text, std::strlen(text), key.bytes);
}

// The two check bytes of a record: they tie the record to the cipher key.
void CheckBytes(CipherKey const& key, unsigned char const record[32], unsigned char out[2])
{
    unsigned char digest[32];
    // Reads record bytes 0 to 29 only, which lets Protect pass bytes 30 and 31 of the same record
    // as the output.
    Sha256(key.bytes, sizeof key.bytes, record, kCheckAt, digest);
    out[0] = digest[0];
    out[1] = digest[1];
}

// One AES-256 block operation (no chaining, no padding).
class BlockCipher {
public:
    BlockCipher(CipherKey const& key, bool encrypt) : m_ctx(EVP_CIPHER_CTX_new())
    {
        // With padding left on, decryption would hold back a block until a final call; without it,
        // each Run yields its 16 bytes at once.
        if (!m_ctx ||
            EVP_CipherInit_ex(m_ctx.get(), EVP_aes_256_ecb(), nullptr, key.bytes, nullptr, encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) != 1)
            Fail("AES-256 set-up");
    }
    void Run(unsigned char const in[kBlock], unsigned char out[kBlock])
    {
        int size = 0;
        if (EVP_CipherUpdate(m_ctx.get(), out, &size, in, kBlock) != 1 || size != static_cast<int>(kBlock))
            Fail("AES-256");
    }

private:
    CipherCtx m_ctx;
};

void Xor(unsigned char* target, unsigned char const* with)
{
    for (unsigned int i = 0; i < kBlock; ++i) target[i] ^= with[i];
}

// Forward chaining P1,P2 -> X1,X2, then reverse chaining X2,X1 -> Y2,Y1.
void Encipher(CipherKey const& key, unsigned char const record[32], unsigned char form[32])
{
    BlockCipher aes(key, true);
    unsigned char x[32];
    unsigned char t[kBlock];
    // With E for one block operation: X1 = E(P1), X2 = E(P2 ^ X1), Y2 = E(X2), Y1 = E(X1 ^ Y2).
    // The form holds Y1 and then Y2.
    aes.Run(record, x);
    std::memcpy(t, record + kBlock, kBlock);
    Xor(t, x);
    aes.Run(t, x + kBlock);
    aes.Run(x + kBlock, form + kBlock);
    std::memcpy(t, x, kBlock);
    Xor(t, form + kBlock);
    aes.Run(t, form);
    OPENSSL_cleanse(x, sizeof x);
    OPENSSL_cleanse(t, sizeof t);
}

void Decipher(CipherKey const& key, unsigned char const form[32], unsigned char record[32])
{
    BlockCipher aes(key, false);
    unsigned char x[32];
    // Undoes the steps of Encipher from the last to the first: deciphering Y1 gives X1 ^ Y2, so X1
    // has to be recovered before P2 can be.
    aes.Run(form, x);
    Xor(x, form + kBlock);
    aes.Run(form + kBlock, x + kBlock);
    aes.Run(x + kBlock, record + kBlock);
    Xor(record + kBlock, x);
    aes.Run(x, record);
    OPENSSL_cleanse(x, sizeof x);
}

}  // namespace

CCryptPassword::CCryptPassword(char const* password, char const* key)
{
    Protect(password ? password : "", password ? static_cast<unsigned int>(std::strlen(password)) : 0, key);
}

CCryptPassword::CCryptPassword(Chaine const& password, char const* key)
{
    Protect(password.c_str(), password.Length(), key);
}

CCryptPassword::CCryptPassword(unsigned char const (*form)[32], char const* key)
{
    if (form)
        std::memcpy(m_form, *form, sizeof m_form);
    else
        std::memset(m_form, 0, sizeof m_form);

    CipherKey cipherKey;
    DeriveKey(key, cipherKey);
    unsigned char record[32];
    Decipher(cipherKey, m_form, record);
    unsigned char check[2];
    CheckBytes(cipherKey, record, check);
    // The length is tested as well because the next line copies that many bytes: a wrong key can
    // leave any value up to 255 in record[0], far past the end of the record.
    m_valid = record[0] <= MaxLength && check[0] == record[kCheckAt] && check[1] == record[kCheckAt + 1];
    if (m_valid) m_plain = Chaine(reinterpret_cast<char const*>(record + 1), record[0]);
    OPENSSL_cleanse(record, sizeof record);
}

CCryptPassword::~CCryptPassword() { OPENSSL_cleanse(m_form, sizeof m_form); }

void CCryptPassword::Protect(char const* password, unsigned int length, char const* key)
{
    if (length > MaxLength)
        throw EInetException(Chaine::Format("The password is %u bytes long; the protected form holds at most %u bytes",
                                            length, MaxLength));

    CipherKey cipherKey;
    DeriveKey(key, cipherKey);
    unsigned char record[32];
    record[0] = static_cast<unsigned char>(length);
    std::memcpy(record + 1, password, length);
    // "secret" has 6 bytes, so 23 random ones fill positions 7 to 29. A password of 29 bytes
    // leaves no room, and the generator is not called.
    unsigned int fill = kCheckAt - 1 - length;
    if (fill > 0 && RAND_bytes(record + 1 + length, static_cast<int>(fill)) != 1) Fail("no random bytes");
    // Must follow the filler, which the check value covers.
    CheckBytes(cipherKey, record, record + kCheckAt);
    Encipher(cipherKey, record, m_form);
    OPENSSL_cleanse(record, sizeof record);
    m_plain = Chaine(password, length);
}
