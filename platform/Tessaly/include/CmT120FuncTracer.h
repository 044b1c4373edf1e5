// Traces "Enter <name>" when made and "Leave <name>" when it goes out of
// scope, at level 23 of the framework trace. Keeps only the name's pointer:
// the name must outlive the tracer (a literal, in practice).
#pragma once

#include "CmT120Trace.h"
#include "TessalyDefs.h"

class CM_VALUE_API CCmT120FuncTracer
{
public:
    explicit CCmT120FuncTracer(const char* name);
    virtual ~CCmT120FuncTracer();
    CCmT120FuncTracer(const CCmT120FuncTracer& other);
    CCmT120FuncTracer& operator=(const CCmT120FuncTracer& other);

private:
    void Trace(const char* prefix) const;

    const char* m_pszFunName;
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE CCmT120FuncTracer::CCmT120FuncTracer(const char* name) : m_pszFunName(name)
{
    Trace("Enter ");
}

CM_VALUE_INLINE CCmT120FuncTracer::~CCmT120FuncTracer()
{
    Trace("Leave ");
}

CM_VALUE_INLINE CCmT120FuncTracer::CCmT120FuncTracer(const CCmT120FuncTracer& other) : m_pszFunName(other.m_pszFunName)
{
}

CM_VALUE_INLINE CCmT120FuncTracer& CCmT120FuncTracer::operator=(const CCmT120FuncTracer& other)
{
    m_pszFunName = other.m_pszFunName;
    return *this;
}

CM_VALUE_INLINE void CCmT120FuncTracer::Trace(const char* prefix) const
{
    char line[1024];
    CCmT120Trace::Text_Formator text(line, sizeof line);
    text << prefix << m_pszFunName;
    CCmT120Trace::instance()->trace_string(23, text.text());
}

#endif
