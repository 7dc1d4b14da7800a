// The file dialog: its layout, the folder listing and chain, navigation, the name edit and the answers.
#include "ui/controls/UIDialogFile.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "core/FileSystem.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"

namespace UIDialogFileLocal {

// Lets the user walk through folders and pick or name one file, then reports its path. Build
// normalises the start and initial paths, and Refresh fills the list and the folder chain from
// m_sFolder. Control reports return through OnItemChanged and OnItemKey: a folder goes to
// ChangeFolder, which stores it and calls Refresh again, while a file or a typed name goes through
// AcceptSelection to Answer. The tests against the root and the relative base compare plain text,
// so folder strings must be in "/" form with a trailing "/" before they are stored.
constexpr int kFileDialogKeyEnter = 13;
constexpr int32_t kFileDialogListRows = 10;

using TFileDialogNames = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

// A text shorter than the prefix fails at its terminator, and an empty prefix matches everything,
// so callers test for an empty prefix themselves.
bool StartsWith(const String& text, const String& prefix) {
    return std::strncmp(text.c_str(), prefix.c_str(), size_t(prefix.Length())) == 0;
}

bool EndsWithSlash(const String& path) { return path.Length() > 0 && path.c_str()[path.Length() - 1] == '/'; }

// An empty path becomes "/", which Build relies on for a file directly under the root.
String WithSlash(const String& path) { return EndsWithSlash(path) ? path : String::Format("%s/", path.c_str()); }

String ToSlashes(const String& path) { return path.GetReplaced(String("\\"), String("/")); }

// The text without the prefix, when it starts with it; never a cut in the middle.
String WithoutLeading(const String& text, const String& prefix) {
    if (prefix.IsEmpty() || !StartsWith(text, prefix)) {
        return text;
    }
    // The first argument is a count and the second a start, with -1 taking the rest: "/a/b.txt"
    // without "/a/" gives "b.txt".
    return text.SubString(-1, prefix.Length());
}

// Without regard to case, ties by bytes so that the order is the same on every run.
void SortFileDialogNames(TFileDialogNames& names) {
    std::sort(names.begin(), names.end(), [](const String& a, const String& b) {
        const int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : std::strcmp(a.c_str(), b.c_str()) < 0;
    });
}

// The listing's paths in the dialog's "/" form.
template <typename TArray>
void AppendAsSlashPaths(const TArray& found, TFileDialogNames& out) {
    // A template, because the file system fills its own array type while the dialog sorts its own.
    for (const String& path : found) {
        out.Add(ToSlashes(path));
    }
}

}  // namespace UIDialogFileLocal

CUIDialogFile::CUIDialogFile(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner, bool showNameEdit,
                             const String& mask, const String& startFolder)
    : CUIWindow(uint32_t(-1), uint32_t(-1), String()),
      m_pOwner(owner),
      m_sFolder(startFolder),
      m_sMask(mask),
      m_bNameEdit(showNameEdit) {
    SetObserver(observer);
    styleFlags &= ~uint32_t(UIWS_MINIMIZE | UIWS_CLOSE);
}

CUIDialogFile::~CUIDialogFile() = default;

Ptr<CUIDialogFile> CUIDialogFile::Create(bool showNameEdit, bool restrictToStartFolder, bool relativeToStartFolder,
                                         CUIDialogObserver* observer, const Ptr<CUIWindow>& owner,
                                         const String& initialPath, const String& mask, const String& startFolder) {
    Ptr<CUIDialogFile> dialog(new CUIDialogFile(observer, owner, showNameEdit, mask, startFolder));
    if (dialog) {
        // The controls are made after the constructor has finished and while the Ptr already holds
        // the dialog, since Build registers it as an observer.
        dialog->Build(restrictToStartFolder, relativeToStartFolder, initialPath);
    }
    return dialog;
}

void CUIDialogFile::Build(bool restrictToStartFolder, bool relativeToStartFolder, const String& givenPath) {
    using namespace UIDialogFileLocal;
    String initialPath = ToSlashes(givenPath);
    if (m_sFolder.IsEmpty()) {
        m_sFolder = CFileSystem::GetWorkingDirectory();
    }
    // The trailing "/" matters for the root taken from this below: "/data2/" does not start with
    // "/data/", though it does start with "/data".
    m_sFolder = WithSlash(ToSlashes(m_sFolder));
    if (restrictToStartFolder) {
        if (relativeToStartFolder) {
            // The relative base is set only together with a root; without one it stays empty and
            // answers keep their full path.
            m_sRelativeBase = m_sFolder;
        }
        m_sRoot = m_sFolder;
    }
    if (!initialPath.IsEmpty()) {
        if (!CFileSystem::IsAbsolutePath(initialPath)) {
            initialPath = String::Format("%s%s", m_sFolder.c_str(), initialPath.c_str());
        }
        // The search for the last "/" skips a trailing one, so a folder path opens its parent:
        // "/a/b/" has length 5, the search starts at 3, finds 2 and gives "/a/". For "/a/b/c.txt"
        // it finds 4 and gives "/a/b/". For "/" the start is -1 and the path is kept as it is.
        const int32_t from = initialPath.Length() - (EndsWithSlash(initialPath) ? 2 : 1);
        const int32_t cut = from >= 0 ? initialPath.FindLastChar(from, '/') : -1;
        m_sFolder = WithSlash(cut >= 0 ? initialPath.SubString(cut, 0) : initialPath);
    }
    SetTitle(String("Choose file"));

    Ptr<CUIContainerGrid> grid(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    SetContainer(Ptr<CUIContainer>(grid.Get()));
    SetModal(true);
    SetFixedWidth(400.0f);

    m_pDrives = Ptr<CUIControlComboBox>(new CUIControlComboBox(String()));
    grid->SetItem(Ptr<CUIItem>(static_cast<CUIItem*>(m_pDrives.Get())), 0, 0, 1, 2, UIAlign(-1), String());
    m_pFiles = Ptr<CUIControlListBox>(new CUIControlListBox(String()));
    grid->SetItem(Ptr<CUIItem>(static_cast<CUIItem*>(m_pFiles.Get())), 1, 0, 1, 2, UIAlign(-1), String());
    int32_t row = 2;
    if (m_bNameEdit) {
        m_pNameEdit = Ptr<CUIControlLineEdit>(new CUIControlLineEdit(kUIValueText, -1, -1));
        grid->SetItem(Ptr<CUIItem>(static_cast<CUIItem*>(m_pNameEdit.Get())), row++, 0, 1, 2, UIAlign(-1), String());
    }
    m_pCancel = Ptr<CUIControlButton>(new CUIControlButton(String("Cancel")));
    grid->SetItem(Ptr<CUIItem>(static_cast<CUIItem*>(m_pCancel.Get())), row, 0, 1, 1, UIAlign(-1), String());
    m_pOk = Ptr<CUIControlButton>(new CUIControlButton(String("Ok")));
    grid->SetItem(Ptr<CUIItem>(static_cast<CUIItem*>(m_pOk.Get())), row, 1, 1, 1, UIAlign(-1), String());

    m_pDrives->AddObserver(this);
    m_pFiles->AddObserver(this);
    if (m_pNameEdit) {
        m_pNameEdit->AddObserver(this);
    }
    m_pCancel->AddObserver(this);
    m_pOk->AddObserver(this);
    // The list is invalidated only when a row count really changes.
    if (m_pFiles->visibleRows != kFileDialogListRows || m_pFiles->minRows != kFileDialogListRows) {
        m_pFiles->visibleRows = kFileDialogListRows;
        m_pFiles->minRows = kFileDialogListRows;
        m_pFiles->Invalidate(false);
    }

    // All controls must exist by now, because filling the list and selecting a row may report back
    // to this dialog.
    Refresh();
    // Brings Ok and the name edit in line with the row that Refresh selected.
    OnListChanged();
    // Looks for the normalised absolute path, as the row keys have that form. A path that is not
    // listed, such as a file the mask excludes, leaves the selection made by Refresh.
    if (!givenPath.IsEmpty() && m_pFiles->HasValue(initialPath)) {
        m_pFiles->SelectKey(initialPath);
    }
}

void CUIDialogFile::ClearContent() {
    // Keeps the dialog alive to the end of this method, as the calls below may drop the last other
    // reference.
    const Ptr<CUIDialogFile> self(this);
    // A dialog that goes away unanswered no longer counts as open.
    SetClosed();
    Close();
    if (m_pOwner) {
        const Ptr<CUIWindow> ownerWindow = m_pOwner;
        // The member is emptied before the owner is activated, so a nested or later call does not
        // activate it twice.
        m_pOwner.Release();
        if (!ownerWindow->closed) {
            ownerWindow->SetActive(true, true);
        }
    }
    for (CUIControl* control : {static_cast<CUIControl*>(m_pDrives.Get()), static_cast<CUIControl*>(m_pFiles.Get()),
                                static_cast<CUIControl*>(m_pNameEdit.Get()), static_cast<CUIControl*>(m_pOk.Get()),
                                static_cast<CUIControl*>(m_pCancel.Get())}) {
        if (control) {
            // The controls hold a plain pointer to this dialog and may outlive it, so they must
            // forget it before they are released.
            control->RemoveObserver(this);
        }
    }
    m_pDrives.Release();
    m_pFiles.Release();
    m_pNameEdit.Release();
    m_pOk.Release();
    m_pCancel.Release();
    SetObserver(nullptr);
}

bool CUIDialogFile::IsFolderRow(const String& key) const { return m_FolderRows.Find(key) != nullptr; }

void CUIDialogFile::ChangeFolder(const String& path) {
    using namespace UIDialogFileLocal;
    const String folder = WithSlash(path);
    // The slash was added first, so the root itself passes the test. A refused folder leaves
    // m_sFolder and the list untouched.
    if (!m_sRoot.IsEmpty() && !StartsWith(folder, m_sRoot)) {
        return;
    }
    m_sFolder = folder;
    Refresh();
}

void CUIDialogFile::Refresh() {
    using namespace UIDialogFileLocal;
    if (!m_pFiles || !m_pDrives) {
        return;
    }
    TFileDialogNames files;
    TFileDialogNames folders;
    {
        TFileNameArray found;
        if (g_fileSystem) {
            g_fileSystem->GetFileList(found, false, m_sFolder, m_sMask);
        } else {
            // Without a file system object the directory is scanned directly, with the same folder
            // and mask.
            CFileSystem::ScanDirectoryTree(found, nullptr, false, m_sFolder, m_sMask);
        }
        AppendAsSlashPaths(found, files);
        // The array is shared by both searches and is emptied so that no file turns up among the
        // folders.
        found.Clear();
        CFileSystem::ScanDirectory(found, false, m_sFolder);
        AppendAsSlashPaths(found, folders);
    }
    SortFileDialogNames(files);
    SortFileDialogNames(folders);

    TUIListRows rows;
    String parentPath;
    // Starts before the trailing "/": "/a/b/" finds index 2 and gives the parent "/a/", while "/"
    // is too short and gets no parent row.
    const int32_t parentCut = m_sFolder.Length() >= 2 ? m_sFolder.FindLastChar(m_sFolder.Length() - 2, '/') : -1;
    if (parentCut >= 0) {
        parentPath = m_sFolder.SubString(parentCut + 1, 0);
        // The set is what tells folder rows from file rows later, so each folder key must be
        // entered here as well as in the list. Keys of earlier folders stay in it.
        m_FolderRows.FindOrInsert(parentPath);
        rows.Add(TUIListRow(parentPath, String("[..]")));
    }
    String reselect;
    for (const String& folder : folders) {
        const String name = WithoutLeading(folder, m_sFolder);
        // The listing gives folders with a trailing "/", which is cut here: "/a/b/" inside "/a/"
        // leaves "b/" and shows "[b]".
        const String shown = String::Format("[%s]", name.SubString(name.Length() - 1, 0).c_str());
        m_FolderRows.FindOrInsert(folder);
        rows.Add(TUIListRow(folder, shown));
        // After going up, the folder just left is among the rows and gets the selection back.
        if (folder == m_sLeftFolder) {
            reselect = folder;
        }
    }
    for (const String& file : files) {
        rows.Add(TUIListRow(file, WithoutLeading(file, m_sFolder)));
    }
    m_pFiles->SetRows(rows);

    // The root, then every folder below it down to the current one, as far as the root allows.
    TFileDialogNames chain;
    // For "/a/b/" this gives "/", "/a/" and "/a/b/"; with the root "/a/" the first is dropped.
    for (int32_t at = 0; at < m_sFolder.Length(); ++at) {
        if (m_sFolder.c_str()[at] == '/') {
            const String prefix = m_sFolder.SubString(at + 1, 0);
            if (m_sRoot.IsEmpty() || StartsWith(prefix, m_sRoot)) {
                chain.Add(prefix);
            }
        }
    }
    m_pDrives->SetItems(chain);
    m_pDrives->SetString(m_sFolder);

    m_pFiles->SelectKey(reselect.IsEmpty() ? parentPath : reselect);
}

bool CUIDialogFile::IsNameAcceptable(const String& text) const {
    if (text.IsEmpty()) {
        return false;
    }
    if (m_sRoot.IsEmpty()) {
        return true;
    }
    // Under a root the edit names a file of the current folder only.
    const char* chars = text.c_str();
    // The search for ".." looks anywhere in the text, so a harmless name such as "a..b" is refused
    // too.
    return !std::strchr(chars, '/') && !std::strchr(chars, '\\') && !std::strstr(chars, "..") &&
           !CFileSystem::IsAbsolutePath(text);
}

void CUIDialogFile::OnListChanged() {
    if (!m_pFiles || !m_pOk) {
        return;
    }
    const String selected = m_pFiles->GetValueText();
    // No selection counts as a folder here, so Ok stays disabled until a file row is chosen or a
    // name is typed.
    const bool folder = selected.IsEmpty() || IsFolderRow(selected);
    m_pOk->SetReadOnly(folder);
    if (m_pNameEdit) {
        // A file row copies its shown name into the edit; a folder row clears it, so the old name
        // cannot be answered by mistake.
        m_pNameEdit->SetValueFromString(IsFolderRow(selected) ? String() : m_pFiles->GetSelectedText());
    }
}

void CUIDialogFile::OnItemChanged(const Ptr<CUIItem>& item) {
    if (m_pNameEdit && Is(item, static_cast<CUIItem*>(m_pNameEdit.Get()))) {
        if (m_pOk) {
            m_pOk->SetReadOnly(!IsNameAcceptable(m_pNameEdit->GetValueText()));
        }
    } else if (Is(item, static_cast<CUIItem*>(m_pDrives.Get()))) {
        const String chosen = m_pDrives->GetValueText();
        // Refresh itself sets the combo box to m_sFolder, and without this test such a report
        // would list the folder again.
        if (chosen != m_sFolder) {
            ChangeFolder(chosen);
        }
    } else if (Is(item, static_cast<CUIItem*>(m_pFiles.Get()))) {
        OnListChanged();
    } else if (Is(item, static_cast<CUIItem*>(m_pOk.Get()))) {
        AcceptSelection();
    } else if (Is(item, static_cast<CUIItem*>(m_pCancel.Get()))) {
        Answer(true, String());
    }
}

void CUIDialogFile::OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed) {
    if (!pressed || (key != UIDialogFileLocal::kFileDialogKeyEnter && key != kUIKeyMouseDoubleClick) ||
        !Is(item, static_cast<CUIItem*>(m_pFiles.Get()))) {
        return;
    }
    const String selected = m_pFiles->GetValueText();
    if (IsFolderRow(selected)) {
        if (m_sLeftFolder != m_sFolder) {
            // Must be stored before ChangeFolder overwrites m_sFolder, as Refresh compares the new
            // rows with it.
            m_sLeftFolder = m_sFolder;
        }
        ChangeFolder(selected);
        return;
    }
    AcceptSelection();
}

void CUIDialogFile::AcceptSelection() {
    using namespace UIDialogFileLocal;
    // With nobody to tell, accepting just closes the dialog.
    if (!GetObserver()) {
        Answer(true, String());
        return;
    }
    String path;
    const String name = m_pNameEdit ? m_pNameEdit->GetValueText() : String();
    if (!name.IsEmpty()) {
        // Checked again here because Enter in the list arrives without passing the Ok button and
        // its read-only state.
        if (!IsNameAcceptable(name)) {
            return;
        }
        // A typed name wins over the selected row, and m_sFolder already ends with "/".
        path = String::Format("%s%s", m_sFolder.c_str(), name.c_str());
    } else {
        const String selected = m_pFiles ? m_pFiles->GetValueText() : String();
        if (selected.IsEmpty() || IsFolderRow(selected)) {
            return;
        }
        path = selected;
    }
    // With the base "/data/", "/data/maps/x.txt" is answered as "maps/x.txt"; an empty base
    // changes nothing.
    Answer(false, WithoutLeading(path, m_sRelativeBase));
}

void CUIDialogFile::Answer(bool cancelled, const String& path) {
    if (m_bClosed) {
        return;
    }
    const Ptr<CUIDialogFile> self(this);
    // Marked closed before the observer is called, so an answer made from inside that call returns
    // at the top.
    SetClosed();
    if (CUIDialogObserver* observer = GetObserver()) {
        if (cancelled) {
            observer->OnDialogCancelled(m_nTag);
        } else {
            observer->OnFileChosen(m_nTag, path);
        }
    }
    // The window is only queued for closing, since the control whose report led here may still be
    // running.
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(this));
}
