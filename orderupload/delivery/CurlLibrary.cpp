/*
 * Loads libcurl at run time and fills a table of its function pointers. get() runs open() once,
 * then the global set-up, and hands every caller the same shared instance or the same stored
 * error. open() is all or nothing: a table with a missing function is discarded, so a non-null
 * result has every pointer set.
 */
#include "CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {
// The target's type decides the cast, so nothing checks that name and field belong together: a
// mismatched pair compiles and goes wrong only when called.
template <typename Function> bool resolve(void* library, const char* name, Function* function, QString* missing)
{
    *function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!*function)
        *missing = QString::fromLatin1(name);
    return *function != nullptr;
}
} // namespace

std::unique_ptr<CurlLibrary> CurlLibrary::open(const char* fileName, QString* error)
{
    ::dlerror();
    // Never closed: handles and the global set-up live as long as the program.
    void* library = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Reading dlerror() also clears it, so the text is fetched once and kept.
        const char* why = ::dlerror();
        *error = QStringLiteral("libcurl could not be loaded: %1")
                     .arg(why ? QString::fromLocal8Bit(why) : QString::fromLatin1(fileName));
        return nullptr;
    }
    auto curl = std::make_unique<CurlLibrary>();
    QString missing;
    // The chain stops at the first failure, so missing holds that name: without curl_mime_init,
    // the slist pointers are set, mimeFree is still null and missing is "curl_mime_init".
    const bool complete = resolve(library, "curl_global_init", &curl->globalInit, &missing) &&
                          resolve(library, "curl_easy_init", &curl->easyInit, &missing) &&
                          resolve(library, "curl_easy_cleanup", &curl->easyCleanup, &missing) &&
                          resolve(library, "curl_easy_reset", &curl->easyReset, &missing) &&
                          resolve(library, "curl_easy_perform", &curl->easyPerform, &missing) &&
                          resolve(library, "curl_easy_setopt", &curl->easySetopt, &missing) &&
                          resolve(library, "curl_easy_strerror", &curl->easyStrerror, &missing) &&
                          resolve(library, "curl_slist_append", &curl->slistAppend, &missing) &&
                          resolve(library, "curl_slist_free_all", &curl->slistFreeAll, &missing) &&
                          resolve(library, "curl_mime_init", &curl->mimeInit, &missing) &&
                          resolve(library, "curl_mime_free", &curl->mimeFree, &missing) &&
                          resolve(library, "curl_mime_addpart", &curl->mimeAddpart, &missing) &&
                          resolve(library, "curl_mime_data", &curl->mimeData, &missing) &&
                          resolve(library, "curl_mime_type", &curl->mimeType, &missing) &&
                          resolve(library, "curl_mime_encoder", &curl->mimeEncoder, &missing) &&
                          resolve(library, "curl_mime_filename", &curl->mimeFilename, &missing);
    if (!complete) {
        *error =
            QStringLiteral("libcurl could not be loaded: %1 has no %2").arg(QString::fromLatin1(fileName), missing);
        return nullptr;
    }
    return curl;
}

const CurlLibrary* CurlLibrary::get(QString* error)
{
    static std::once_flag once;
    static std::unique_ptr<CurlLibrary> curl;
    static QString loadError;
    // Once for the whole program: libcurl's global set-up must not run beside another call of it.
    std::call_once(once, [] {
        curl = open(kFileName, &loadError);
        // After a failed open() curl is null, and the short circuit keeps the reason already in
        // loadError.
        if (curl && curl->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            curl.reset();
            loadError = QStringLiteral("libcurl could not be loaded: its global set-up failed");
        }
    });
    // Callers on other threads wait in call_once until the load has ended, so both statics are
    // read here without a lock.
    if (!curl && error)
        *error = loadError;
    return curl.get();
}
