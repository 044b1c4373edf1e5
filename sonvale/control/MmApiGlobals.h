// Process-wide state of the C API: the one client of each kind, the once-only
// guards of initialisation and start, and the running wizard. Plain words:
// the C functions are meant for the host's UI thread.
#pragma once

#include <windows.h>
#include <cstdint>

class CMMAudioClientCtrl;
class CMMHybridClientCtrl;
class CWizardWnd;

extern CMMAudioClientCtrl* m_pAudioClientCtrl;
extern int m_bSessionInit;
extern int m_bSessionStart;
extern CMMHybridClientCtrl* m_pHybridClientCtrl;
extern int m_bHybridSessionInit;
extern int m_bHybridSessionStart;
extern CWizardWnd* g_pWizard;
extern HWND g_hWizardWnd;
extern uint32_t g_dwWizardResult;

// The registry mirror of the option functions, shared by both families.
void MirrorOptionToRegistry(uint32_t code, int32_t value, bool withSpeakerMode);
void ReadOptionFromRegistry(uint32_t code, int32_t* value);
