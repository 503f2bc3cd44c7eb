#pragma once

// The registry-access server over COM: Win32 and the standard library only.
#include <cstdint>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <objbase.h>

namespace vantor::win {

// The server's interface as its binary contract has it: the places after
// IUnknown that the station never calls are filled, so that WriteDWordValue
// is the 4th method, WriteStringValue the 5th, Probe the 12th and
// WriteExpandStringValue the 26th (counting IUnknown's three).
struct IUACAccessCom : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE WriteDWordValue(DWORD root, LPCSTR key, LPCSTR name, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteStringValue(DWORD root, LPCSTR key, LPCSTR name, LPCSTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Probe() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused18() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused19() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused20() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused21() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused22() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused23() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused24() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused25() = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteExpandStringValue(DWORD root, LPCSTR key, LPCSTR name,
                                                             LPCSTR data) = 0;
};

extern const CLSID kUACAccessClsid;
extern const IID kUACAccessIid;

// A created object (its reference is the caller's) or the failing HRESULT.
struct ComCreation
{
    IUACAccessCom* object = nullptr;
    HRESULT hr = S_OK;
};

// GetVersionExA reports major version 6 or later.
bool IsVistaOrLater();
// The process token says TokenElevation.
bool IsProcessElevated();
ComCreation CreateInstance(DWORD classContext);
ComCreation BindMoniker(const std::wstring& moniker, HWND owner);
ComCreation CreateWithUserRights();
// The system's text for an HRESULT, without its line break.
std::string SystemText(HRESULT hr);

} // namespace vantor::win
