// The texture audit: mesh requests, thumbnail and texture listings, and the two report files.
#include "app/TextureAudit.h"

#include <cstring>

#include "app/ShellSteps.h"
#include "console/Console.h"
#include "core/DynArray.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/Map.h"
#include "core/StringSort.h"
#include "render/GeometryRes.h"
#include "render/SkinnedMeshRes.h"

// Finds the differences between the texture files on disk and the thumbnails left by loading the
// meshes, and writes them to two text files. WriteTextureReport checks both folder lists first,
// then gets and releases the mesh resources, and only after that lists thumbnails and textures,
// because an earlier listing would lack the thumbnails those loads write. Base names go into two
// sets so that either side can be looked up in the other, and WriteList stores the sorted results.
// Problems are printed through Fail and end as a false result.
const char* const kTextureReportUsage = "usage: unused_tex <resources path> <textures path>\n";

namespace TextureAuditLocal {

using TNameList = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

// The format must hold exactly one %s, since text is the only argument passed on.
void Fail(const char* format, const char* text) { g_console.Print(nullptr, CConsole::kFailureColour, format, text); }

// Pieces of a folder list; a piece must stay below its base folder.
bool SplitFolders(const String& list, TNameList& out) {
    String::Split(list, out, String(","));
    for (const String& piece : out) {
        // The ".." test looks at the whole piece, so "a..b" is refused as well as "..\a". The
        // first refused piece ends the check, and out then still holds the pieces already split.
        if (CFileSystem::IsAbsolutePath(piece) || std::strstr(piece.c_str(), "..")) {
            Fail("tex_report: folder \"%s\" is not below the data folder\n", piece.c_str());
            return false;
        }
    }
    return true;
}

String InFolder(const String& base, const String& piece) {
    // The separator is added even before an empty piece: base "D" gives "D\" for "" and "D\maps"
    // for "maps".
    const String withSeparator = CStringBuffer::Concat(base, "\\", 1);
    return CStringBuffer::Concat(withSeparator, piece.c_str(), piece.Length());
}

// The name without its last four characters (the extension and its dot).
String WithoutExtension(const String& name) { return name.SubString(name.Length() >= 4 ? name.Length() - 4 : 0, 0); }

bool WriteList(const char* fileName, const TNameList& lines) {
    Ptr<CFileWriterContainer> writer = g_fileSystem->OpenFileForWriting(fileName);
    if (!writer || !writer->file || !writer->file->IsOpen()) {
        Fail("tex_report: cannot open %s\n", fileName);
        return false;
    }
    bool written = true;
    for (const String& line : lines) {
        // After the first failed write the && chain skips the remaining ones, so no later line
        // follows a gap.
        written = written && FileWriteString(writer, line) && FileWriteString(writer, String("\n"));
    }
    // Close stands on the left of && so that the file is closed even after a failed write; its own
    // failure also makes the result false.
    written = writer->file->Close() && written;
    if (!written) {
        Fail("tex_report: cannot write %s whole\n", fileName);
    }
    return written;
}

}  // namespace TextureAuditLocal

bool WriteTextureReport(const String& resourceFolders, const String& textureFolders) {
    using namespace TextureAuditLocal;
    if (!g_fileSystem) {
        return false;
    }
    TNameList resources;
    TNameList textures;
    if (!SplitFolders(resourceFolders, resources)) {
        return false;
    }
    if (textureFolders.IsEmpty()) {
        textures.Add(g_emptyString);
    } else if (!SplitFolders(textureFolders, textures)) {
        return false;
    }

    const String data = g_fileSystem->GetDataFolder();
    TFileNameArray staticMeshes;
    TFileNameArray skinnedMeshes;
    for (const String& piece : resources) {
        const String folder = InFolder(data, piece);
        g_fileSystem->GetFileList(staticMeshes, true, folder, "*.qlm");
        g_fileSystem->GetFileList(skinnedMeshes, true, folder, "*.hkx");
    }
    // Loading every mesh has the renderer write the thumbnails of their textures.
    for (const String& mesh : staticMeshes) {
        const String name = WithoutExtension(mesh);
        NotifyShellStep(EShellStep::GetStaticMesh, name.c_str());
        // Only the load itself matters here, so the reference is given back at once; a mesh that
        // yields no resource is passed over and does not fail the report.
        if (CGeometryRes* resource = g_geometryManager.Get(name)) {
            resource->Release();
        }
    }
    for (const String& mesh : skinnedMeshes) {
        const String name = WithoutExtension(mesh);
        NotifyShellStep(EShellStep::GetSkinnedMesh, name.c_str());
        if (CAnimSkinnedMeshRes* resource = g_skinnedMeshManager.Get(name)) {
            resource->Release();
        }
    }

    TFileNameArray thumbnails;
    g_fileSystem->GetFileList(thumbnails, true, InFolder(data, "thumbs"), "*.thumb");
    TFileNameArray textureFiles;
    const String textureBase = InFolder(data, "textures");
    for (const String& piece : textures) {
        g_fileSystem->GetFileList(textureFiles, true, InFolder(textureBase, piece), "*.dds;*.png;*.jpg");
    }

    TSet<String> thumbnailNames;
    for (const String& file : thumbnails) {
        thumbnailNames.FindOrInsert(file.GetBaseName());
    }
    TSet<String> textureNames;
    TNameList unused;
    for (const String& file : textureFiles) {
        const String name = file.GetBaseName();
        textureNames.FindOrInsert(name);
        if (!thumbnailNames.Find(name)) {
            // Added per file, not per name: "wall.dds" and "wall.png" without a thumbnail give two
            // "\wall." lines, while the missing list comes from a set and holds a name once.
            unused.Add(String::Format("\\%s.", name.c_str()));
        }
    }
    TNameList missing;
    for (TTreeIterator<TSet<String>> it(thumbnailNames); !it.IsEnd(); it.Advance()) {
        if (!textureNames.Find(*it)) {
            missing.Add(*it);
        }
    }
    SortStrings(unused.begin(), unused.end());
    SortStrings(missing.begin(), missing.end());

    // Both results are stored before they are combined; calling WriteList inside the && would skip
    // the second file when the first one fails.
    const bool unusedWritten = WriteList("textures_unused.txt", unused);
    const bool missingWritten = WriteList("textures_missing.txt", missing);
    return unusedWritten && missingWritten;
}
