#pragma once

#include <QString>

#include <curl/curl.h>

#include <memory>

// libcurl, opened with dlopen() on the first request rather than linked: the library and its tree
// (TLS, SSH, LDAP, Kerberos...) would otherwise load at every start, before the first window, for
// deliveries that many runs never make. The functions are resolved once, by our own names, so
// nothing here clashes with a program or test that links libcurl itself.
struct CurlLibrary
{
    static constexpr const char* kFileName = "libcurl.so.4";

    // The library of kFileName, opened and set up at the first call, from any thread. Null, with
    // "libcurl could not be loaded: ..." in error, when it cannot be; the next call says the same.
    static const CurlLibrary* get(QString* error);
    // Opens fileName and resolves the functions; null with the reason in error.
    static std::unique_ptr<CurlLibrary> open(const char* fileName, QString* error);

    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    // Variadic: called only through CurlEasy's typed setters, each passing its own type.
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_mime_init) mimeInit = nullptr;
    decltype(&curl_mime_free) mimeFree = nullptr;
    decltype(&curl_mime_addpart) mimeAddpart = nullptr;
    decltype(&curl_mime_data) mimeData = nullptr;
    decltype(&curl_mime_type) mimeType = nullptr;
    decltype(&curl_mime_encoder) mimeEncoder = nullptr;
    decltype(&curl_mime_filename) mimeFilename = nullptr;
};

// Where a CurlEasy takes its library from: CurlLibrary::get, or in tests one that fails.
using CurlLoader = const CurlLibrary* (*)(QString* error);
