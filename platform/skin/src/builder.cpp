/*
 * Builds a control tree from a skin XML file. The file is read whole from the resource path and
 * parsed as UTF-8 by TinyXML. The root Window element's size, caption, bkcolor and bkimage
 * attributes go to the paint manager and to a new root container. Each child element becomes a
 * control by trying the built-in kinds, then the factory's registered names, then the caller's
 * callback; its attributes are applied, and containers recurse. The finished root is handed to the
 * manager with AttachDialog.
 */
#include <tinyxml.h>

#include <cstring>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "skin/ui_builder.h"
#include "skin/ui_manager.h"
#include "skin/ui_web_browser.h"
#include "skin_values.h"

namespace DuiLib {

namespace {

constexpr DWORD kSkinFileMaxBytes = 1024 * 1024;  // a skin is a few KiB

// Fills text with the file's raw bytes, or sets error to a phrase that follows the file name and
// returns false. An empty file succeeds with empty text, because ReadFile is skipped when the size
// is 0.
bool ReadSkinText(const std::wstring& path, std::string* text, std::wstring* error) {
  base::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    *error = L"cannot be opened";
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kSkinFileMaxBytes) {
    *error = L"is too large";
    return false;
  }
  // The string is sized first so ReadFile writes straight into it; a short read, where read is
  // less than the size, also counts as a failure.
  text->assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (size.QuadPart > 0 && (!ReadFile(file.get(), &(*text)[0], static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
                            read != size.QuadPart)) {
    *error = L"cannot be read";
    return false;
  }
  return true;
}

// Turns a UTF-8 name or value into wide text; a null pointer, as for an absent attribute, becomes
// empty.
std::wstring Utf8(const char* text) { return text ? base::NarrowToWide(text, CP_UTF8) : std::wstring(); }

// Built-in element names are matched case-sensitively; nullptr lets the caller try the factory and
// then the callback.
CControlUI* MakeKnown(const std::string& element) {
  if (element == "Control") return new CControlUI;
  if (element == "Label") return new CLabelUI;
  if (element == "Text") return new CTextUI;
  if (element == "Button") return new CButtonUI;
  if (element == "Option") return new COptionUI;
  if (element == "Progress") return new CProgressUI;
  if (element == "Edit") return new CEditUI;
  if (element == "WebBrowser") return new CWebBrowserUI;
  if (element == "Container") return new CContainerUI;
  return nullptr;
}

// Each attribute goes to the control's virtual SetAttribute in document order, as wide text.
void ApplyAttributes(const TiXmlElement& element, CControlUI* control) {
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    control->SetAttribute(Utf8(a->Name()).c_str(), Utf8(a->Value()).c_str());
  }
}

// Depth-first: a control is added to its container before its own child elements are read, and
// only controls that are containers get children.
void AddChildren(const TiXmlElement& parent, CContainerUI* container, IDialogBuilderCallback* callback) {
  for (const TiXmlElement* e = parent.FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string element = e->Value();
    CControlUI* control = MakeKnown(element);
    if (!control) control = CControlFactory::GetInstance()->CreateControl(Utf8(element.c_str()));
    if (!control && callback) control = callback->CreateControl(Utf8(element.c_str()).c_str());
    // An element that none of the three sources can make is dropped together with all its
    // children.
    if (!control) continue;  // an element the kit does not know is skipped
    ApplyAttributes(*e, control);
    container->Add(control);
    if (auto* inner = dynamic_cast<CContainerUI*>(control)) AddChildren(*e, inner, callback);
  }
}

}  // namespace

// One factory for the process, created on first use.
CControlFactory* CControlFactory::GetInstance() {
  static CControlFactory factory;
  return &factory;
}

// Registering the same name a second time replaces the earlier creator.
void CControlFactory::RegistControl(const std::wstring& name, CreateClass create) { m_classes[name] = create; }

CControlUI* CControlFactory::CreateControl(const std::wstring& name) const {
  auto found = m_classes.find(name);
  return found == m_classes.end() ? nullptr : found->second();
}

// Returns the root container, or nullptr with a reason in error. The path is the resource path
// followed by skinFile, so skinFile must be relative to that folder.
CControlUI* CDialogBuilder::Create(const wchar_t* skinFile, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, std::wstring* error) {
  std::wstring ignored;
  if (!error) error = &ignored;
  std::string text;
  if (!ReadSkinText(CPaintManagerUI::GetResourcePath() + skinFile, &text, error)) return nullptr;
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    *error = L"is not well-formed XML: " + Utf8(document.ErrorDesc());
    return nullptr;
  }
  const TiXmlElement* window = document.RootElement();
  // The root element's name must be exactly "Window".
  if (!window || std::strcmp(window->Value(), "Window") != 0) {
    *error = L"has no Window element";
    return nullptr;
  }
  auto* root = new CContainerUI;
  // numbers is reused for size and caption. For example, a size of "400,300" sets the manager's
  // initial size and gives the root the position {0,0,400,300}. A value that does not parse is
  // silently ignored.
  int numbers[4] = {};
  uint32_t colour = 0;
  if (const char* size = window->Attribute("size")) {
    if (skinvalues::ParseInts(Utf8(size), numbers, 2)) {
      manager->SetInitSize(numbers[0], numbers[1]);
      root->SetPos({0, 0, numbers[0], numbers[1]});
    }
  }
  if (const char* caption = window->Attribute("caption")) {
    if (skinvalues::ParseInts(Utf8(caption), numbers, 4)) {
      manager->SetCaptionRect({numbers[0], numbers[1], numbers[2], numbers[3]});
    }
  }
  if (const char* bkcolor = window->Attribute("bkcolor")) {
    if (skinvalues::ParseColour(Utf8(bkcolor), &colour)) {
      // The manager's colour is set as well, so Paint's base fill matches the root.
      manager->m_dwBkColor = colour;
      root->SetBkColor(colour);
    }
  }
  if (const char* bkimage = window->Attribute("bkimage")) root->SetBkImage(Utf8(bkimage).c_str());
  AddChildren(*window, root, callback);
  // AttachDialog replaces any earlier root, indexes names and runs DoInit on each control.
  manager->AttachDialog(root);
  return root;
}

}  // namespace DuiLib
