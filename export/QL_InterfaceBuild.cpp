// The builder members of CQL_Interface. They live beside the engine, so
// lumavo_slide never needs lumavo_export: a program that builds TMAPs links
// lumavo_export, one that only reads slides does not.

#include "export/QL_Engine.h"
#include "slide/QL_Interface.h"

#include <new>

namespace {

void DestroyEngine(CQL_Engine* engine) { delete engine; }

}  // namespace

CQL_Engine* CQL_Interface::Engine()
{
    if (!m_engine) {
        m_engine = std::unique_ptr<CQL_Engine, CQL_EngineDeleter>(new (std::nothrow) CQL_Engine,
                                                                  CQL_EngineDeleter{&DestroyEngine});
    }
    return m_engine.get();
}

void CQL_Interface::SetBkColor(uint8_t grey)
{
    if (CQL_Engine* engine = Engine())
        engine->SetBkColor(grey);
}

void CQL_Interface::SetFillMode(bool fill)
{
    if (CQL_Engine* engine = Engine())
        engine->SetFillMode(fill);
}

void CQL_Interface::SetImgQuality(int quality)
{
    if (CQL_Engine* engine = Engine())
        engine->SetImgQuality(quality);
}

KV_RV CQL_Interface::CreateTmapFile(const std::string& source, const std::string& target, const KV_RECT* region,
                                    const ql_enhance_info_tag* enhance, int magnification,
                                    const std::string& exportFolder, int exportWidth, int exportHeight,
                                    int exportFormat, TmapProgressProc progress)
{
    // A picture-tile export of the result is never asked for.
    (void)exportFolder;
    (void)exportWidth;
    (void)exportHeight;
    (void)exportFormat;
    CQL_Engine* engine = Engine();
    if (engine == nullptr)
        return KV_NO_MEMORY;
    return engine->CreateTmapFile(source, target, region, enhance, magnification, progress);
}
