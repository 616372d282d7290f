// Owning handles for the OpenSSL objects the signature layer uses, and the
// text of OpenSSL's error queue.
#pragma once

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace pellmark::openssl {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};

using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;

inline void freeCertificates(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}
using Certificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;

// A list whose certificates belong to someone else (as CMS_get0_signers gives them).
inline void freeCertificateList(STACK_OF(X509) * certificates) {
    sk_X509_free(certificates);
}
using BorrowedCertificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificateList>>;

// Empties this thread's OpenSSL error queue into one line (the last
// reason first), or the fallback when the queue was empty.
std::string takeErrors(const std::string& fallback);

// A read-only memory BIO over the bytes; they must outlive it.
Bio memoryReader(const std::string& bytes);

} // namespace pellmark::openssl
