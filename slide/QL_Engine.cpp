#include "slide/QL_Engine.h"

void CQL_Engine::SetImgQuality(int quality)
{
    if (quality >= 1 && quality <= 100)
        m_quality = quality;
}

KV_RV CQL_Engine::CreateTmapFile(const std::string& source, const std::string& target, const KV_RECT* region,
                                 const ql_enhance_info_tag* enhance, int magnification, TmapProgressProc progress)
{
    (void)region;
    (void)enhance;
    (void)magnification;
    (void)progress;
    if (source.empty() || target.empty())
        return KV_INVALID;
    // The tile renderer and block writer of the builder are not linked into
    // this library yet; until they are, no build can run.
    return KV_NO_MEMORY;
}
