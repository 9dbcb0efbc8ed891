// Run-time class information and message maps.
//
// A class that declares DECLARE_DYNAMIC carries a CRuntimeClass with its name and base class; one that
// declares DECLARE_MESSAGE_MAP routes window messages and commands to member handlers through a
// table of entries, searched from the most derived class to its bases.
#pragma once

#include "Types.h"

class CObject;
class CCmdTarget;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* cls) const;

    static const CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(className) (&className::class##className)

#define DECLARE_DYNAMIC(className)                                                                            \
public:                                                                                                       \
    static const CRuntimeClass class##className;                                                              \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(className, baseClassName)                                                           \
    const CRuntimeClass className::class##className = {#className, static_cast<int>(sizeof(className)), 0xFFFF, \
                                                       nullptr, RUNTIME_CLASS(baseClassName)};                \
    const CRuntimeClass* className::GetRuntimeClass() const { return RUNTIME_CLASS(className); }

// One routing entry: a window message (code and id 0), or WM_COMMAND with a notification code and a
// control id. The handler receives the target object and the message's parameters.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    LRESULT (*pfnHandler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
public:
    DECLARE_DYNAMIC(CCmdTarget)

    // Finds the handler for a message in this object's maps; returns true and its result when one ran.
    bool RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The entry RouteMessage runs for a message with this notification code and control id (both 0
    // but for WM_COMMAND); null when the maps have none. The maps never change, so it stays the one.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                                                                                 \
public:                                                                                                       \
    static const AFX_MSGMAP* GetThisMessageMap();                                                             \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                         \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                         \
        using ThisClass [[maybe_unused]] = theClass;                                                                         \
        using TheBaseClass = baseClass;                                                                       \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define ON_MESSAGE(message, memberFxn)                                                                        \
    {message, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {                                        \
         return static_cast<ThisClass*>(t)->memberFxn(w, l);                                                  \
     }},

#define ON_COMMAND_EX_CODE(code, id, memberFxn)                                                               \
    {WM_COMMAND, code, id, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                     \
         static_cast<ThisClass*>(t)->memberFxn();                                                             \
         return 0;                                                                                            \
     }},

#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND_EX_CODE(BN_CLICKED, id, memberFxn)
#define ON_COMMAND(id, memberFxn) ON_COMMAND_EX_CODE(0, id, memberFxn)

#define END_MESSAGE_MAP()                                                                                     \
    {0, 0, 0, nullptr}                                                                                        \
    }                                                                                                         \
    ;                                                                                                         \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries};                         \
    return &messageMap;                                                                                       \
    }
