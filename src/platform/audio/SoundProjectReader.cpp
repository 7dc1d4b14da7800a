// Reading sound projects (docs/sound-project.md): the XML is checked whole before anything joins the system.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/FileDataSimpleXMLNode.h"
#include "core/String.h"
#include "platform/audio/SoundSystemLocal.h"

namespace audio {

namespace SoundProjectReaderLocal {

using Node = CFileDataSimpleXMLNode;

// A category waits here, in file order, until LoadProject adds it to the system. The volume stays
// at 1.0 when the file gives none.
struct StagedCategory {
    std::string name;
    std::string parent;  // empty: under master
    float volume = 1.0f;
};

// Builds the whole project in its own members and merely looks things up in the system, so a
// failed Read leaves nothing to undo: the half-built objects go away with the reader. After a
// successful Read, LoadProject moves the owned objects into the system's pools.
class Reader {
public:
    Reader(SoundSystemState& system, std::string file) : system(system), file(std::move(file)) {}

    // Stays empty until something fails. LoadProject puts the file's path in front of it for the
    // caller.
    std::string fault;
    std::unique_ptr<AudioProject> project;
    std::vector<StagedCategory> categories;
    std::vector<std::pair<std::string, ReverbProperties>> reverbs;
    // These lists keep the objects alive while the project, groups and events point at them with
    // raw pointers. Moving a unique_ptr does not move its object, so those pointers still hold
    // after ownership passes to the pools.
    std::vector<std::unique_ptr<AudioGroup>> ownedGroups;
    std::vector<std::unique_ptr<AudioEventDef>> ownedEvents;
    std::vector<std::unique_ptr<AudioSoundDef>> ownedSounds;

    // Walks the root's children once, in file order, and stops at the first failure. The staged
    // members are complete, and fit for LoadProject to use, after a return of true.
    bool Read(const std::string& text) {
        if (text.empty() || text[0] != '<') return Error("the file does not start with '<'");
        Node::NodePtr root = Node::Parse(String(text.c_str()));
        if (!root.Get()) return Error("broken XML");
        if (std::strcmp(root->GetName().c_str(), "soundproject") != 0)
            return Error("the root element is not 'soundproject'");
        // The format is compared as text: "1" passes, while "1.0", "01" or a missing attribute
        // does not.
        if (Attribute(root.Get(), "format") != "1")
            return Error("format '" + Attribute(root.Get(), "format") + "' is not 1");
        project = std::make_unique<AudioProject>();
        project->name = Attribute(root.Get(), "name");
        if (project->name.empty()) return Error("the project has no name");
        // GetGroup takes everything before the first '/' as the project name, so a name with a
        // slash could not be found again by path.
        if (project->name.find('/') != std::string::npos) return Error("the project name holds '/'");
        project->file = file;
        // The folder keeps its last slash because SamplePath simply joins the two parts:
        // "data/ui.xml" gives "data/", and the sound file "click.wav" becomes "data/click.wav". A
        // path without a slash gives an empty folder.
        const size_t slash = file.find_last_of("/\\");
        project->folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
        for (uint32_t i = 0; i < root->children.Count(); ++i) {
            Node* child = root->children[i].Get();
            const std::string name = child->GetName().c_str();
            bool ok;
            if (name == "category")
                ok = ReadCategory(child, std::string());
            else if (name == "reverb")
                ok = ReadReverb(child);
            else if (name == "group")
                ok = ReadGroup(child, nullptr);
            else if (name == "event")
                ok = ReadEvent(child, nullptr);
            else
                ok = Error("unknown element '" + name + "' in 'soundproject'");
            if (!ok) return false;
        }
        // Categories of events are checked once every category of the file is known.
        for (AudioEventDef* event : project->events) {
            // The pointer is null when the system did not know the name while the event was read;
            // the name must then be staged by this file. Checking this late lets an event stand
            // above the category it names.
            if (!event->category && !CategoryKnown(pendingCategory[event]))
                return Error("event '" + event->path + "' names unknown category '" + pendingCategory[event] + "'");
        }
        return true;
    }

    // The category name each event asked for. LoadProject reads it again to fill the null category
    // pointers once the staged categories exist.
    std::map<AudioEventDef*, std::string> pendingCategory;

private:
    SoundSystemState& system;
    std::string file;
    // Paths taken so far, without the project name. Groups and events share this one set.
    std::set<std::string> paths;

    // Gives back false so that a caller can report and leave in one statement. An earlier text is
    // kept if a second error follows.
    bool Error(const std::string& text) {
        if (fault.empty()) fault = text;
        return false;
    }

    // A missing attribute and an empty one both come back as an empty string. Where the difference
    // matters, as in Number, HasAttribute has to be asked first.
    static std::string Attribute(Node* node, const char* name) {
        return node->GetAttribute(String(name), String()).c_str();
    }

    // A missing attribute counts as success and leaves the value alone, so the defaults in the
    // definition structs stay in force. On failure the value is untouched as well.
    bool Number(Node* node, const char* name, float* value) {
        if (!node->HasAttribute(String(name))) return true;
        const std::string text = Attribute(node, name);
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
        // would condemn a good number.
        errno = 0;
        const double parsed = std::strtod(text.c_str(), &end);
        // The whole text must be used up: "1.5x" stops at 'x' and is refused, as is an empty
        // attribute. strtod also accepts "inf" and "nan", hence the finite test. The bound of
        // 3.0e38 lies just under the largest float, so the cast below cannot overflow.
        if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(parsed) || std::fabs(parsed) > 3.0e38)
            return Error("bad number '" + text + "' in attribute '" + name + "' of '" + node->GetName().c_str() + "'");
        *value = static_cast<float>(parsed);
        return true;
    }

    // Goes through Number, so "100" and "1e2" both give 100 while "2.5" fails the floor test. Both
    // limits are inclusive. With the attribute missing, the default already in the value passes
    // through the same range test.
    bool Integer(Node* node, const char* name, int* value, int minimum, int maximum) {
        float number = static_cast<float>(*value);
        if (!Number(node, name, &number)) return false;
        if (number != std::floor(number) || number < static_cast<float>(minimum) ||
            number > static_cast<float>(maximum))
            return Error("bad number '" + Attribute(node, name) + "' in attribute '" + name + "' of '" +
                         node->GetName().c_str() + "'");
        *value = static_cast<int>(number);
        return true;
    }

    // Takes 0 or 1; words such as "true" fail in Number.
    bool Flag(Node* node, const char* name, bool* value) {
        int number = *value ? 1 : 0;
        if (!Integer(node, name, &number, 0, 1)) return false;
        *value = number != 0;
        return true;
    }

    // Looks in the system, which covers projects loaded earlier, then among the categories staged
    // by this file.
    bool CategoryKnown(const std::string& name) const {
        if (system.FindCategory(name)) return true;
        for (const auto& category : categories)
            if (category.name == name) return true;
        return name == "master";
    }

    // Stages the category and then its nested ones, handing its own name down as their parent.
    // Names are not nested the way group paths are: the parent is remembered by plain name.
    bool ReadCategory(Node* node, const std::string& parent) {
        StagedCategory category;
        category.name = Attribute(node, "name");
        category.parent = parent;
        if (category.name.empty()) return Error("a category has no name");
        if (!Number(node, "volume", &category.volume)) return false;
        // The parent must enter the list before its children, because LoadProject walks the list
        // once and looks each parent up by name in the system.
        categories.push_back(category);
        for (uint32_t i = 0; i < node->children.Count(); ++i) {
            Node* child = node->children[i].Get();
            if (std::strcmp(child->GetName().c_str(), "category") != 0)
                return Error(std::string("unknown element '") + child->GetName().c_str() + "' in 'category'");
            if (!ReadCategory(child, category.name)) return false;
        }
        return true;
    }

    // Fills a preset that starts from the defaults of ReverbProperties, so a file needs to give
    // just the fields that differ.
    bool ReadReverb(Node* node) {
        ReverbProperties preset;
        const std::string name = Attribute(node, "name");
        if (name.empty()) return Error("a reverb has no name");
        if (node->children.Count() != 0) return Error("element 'reverb' has children");
        struct IntField {
            const char* key;
            int* field;
        };
        struct FloatField {
            const char* key;
            float* field;
        };
        // Each table pairs an attribute with a pointer into the local preset, so the loops below
        // write straight into it. The preset must therefore be copied into the list after both
        // loops have run.
        const IntField ints[] = {
            {"environment", &preset.environment}, {"room", &preset.room},
            {"roomhf", &preset.roomHF},           {"roomlf", &preset.roomLF},
            {"reflections", &preset.reflections}, {"reverb", &preset.reverb},
        };
        const FloatField floats[] = {
            {"envdiffusion", &preset.envDiffusion},
            {"decaytime", &preset.decayTime},
            {"decayhfratio", &preset.decayHFRatio},
            {"decaylfratio", &preset.decayLFRatio},
            {"reflectionsdelay", &preset.reflectionsDelay},
            {"reverbdelay", &preset.reverbDelay},
            {"modulationtime", &preset.modulationTime},
            {"modulationdepth", &preset.modulationDepth},
            {"hfreference", &preset.hfReference},
            {"lfreference", &preset.lfReference},
            {"diffusion", &preset.diffusion},
            {"density", &preset.density},
        };
        for (const IntField& f : ints)
            if (!Integer(node, f.key, f.field, -100000, 100000)) return false;
        for (const FloatField& f : floats)
            if (!Number(node, f.key, f.field)) return false;
        // Integer works on int, so the unsigned flags take a detour through one; the lower limit
        // of 0 keeps the cast back from wrapping.
        int flags = static_cast<int>(preset.flags);
        if (!Integer(node, "flags", &flags, 0, 0x7FFFFFFF)) return false;
        preset.flags = static_cast<uint32_t>(flags);
        reverbs.emplace_back(name, preset);
        return true;
    }

    // Groups and events claim from the same set, so a group "menu/click" and an event "menu/click"
    // cannot both exist in a project.
    bool ClaimPath(const std::string& path) {
        if (!paths.insert(path).second) return Error("duplicate path '" + path + "'");
        return true;
    }

    // Properties keep their file order, which GroupGetPropertyByIndex exposes as the index. A
    // repeated name is stored again, and an empty value is accepted.
    bool ReadProperty(Node* node, std::vector<std::pair<std::string, std::string>>* properties) {
        const std::string name = Attribute(node, "name");
        if (name.empty()) return Error("a property has no name");
        properties->emplace_back(name, Attribute(node, "value"));
        return true;
    }

    // Reads a group and everything below it. A parent of null means the group sits directly under
    // the project.
    bool ReadGroup(Node* node, AudioGroup* parent) {
        auto group = std::make_unique<AudioGroup>();
        group->name = Attribute(node, "name");
        if (group->name.empty() || group->name.find('/') != std::string::npos)
            return Error("a group has no name or one with '/'");
        // The path leaves out the project name: group "guns" inside "weapons" gets "weapons/guns".
        // The parent's path is already final here, since a group is read before its children.
        group->path = parent ? parent->path + "/" + group->name : group->name;
        group->parent = parent;
        group->project = project.get();
        if (!ClaimPath(group->path)) return false;
        // The unique_ptr is moved away two lines below, so the children need this plain pointer to
        // name their parent.
        AudioGroup* raw = group.get();
        project->groups.push_back(raw);
        ownedGroups.push_back(std::move(group));
        for (uint32_t i = 0; i < node->children.Count(); ++i) {
            Node* child = node->children[i].Get();
            const std::string name = child->GetName().c_str();
            bool ok;
            if (name == "property")
                ok = ReadProperty(child, &raw->properties);
            else if (name == "group")
                ok = ReadGroup(child, raw);
            else if (name == "event")
                ok = ReadEvent(child, raw);
            else
                ok = Error("unknown element '" + name + "' in 'group'");
            if (!ok) return false;
        }
        return true;
    }

    // Reads one event with its sounds, markers, parameters and properties. The event joins the
    // project's lists at the very end, when every check on it has passed.
    bool ReadEvent(Node* node, AudioGroup* group) {
        auto event = std::make_unique<AudioEventDef>();
        AudioEventDef& e = *event;
        e.name = Attribute(node, "name");
        if (e.name.empty() || e.name.find('/') != std::string::npos)
            return Error("an event has no name or one with '/'");
        // Unlike a group's path, an event's path starts with the project name: project "ui", group
        // "menu" and event "click" give "ui/menu/click", and without a group "ui/click".
        e.path = project->name + "/" + (group ? group->path + "/" : std::string()) + e.name;
        e.group = group;
        e.project = project.get();
        // Cuts off the project name and its slash, so "ui/menu/click" claims "menu/click" and can
        // be compared with the group paths.
        if (!ClaimPath(e.path.substr(project->name.size() + 1))) return false;
        const std::string category = node->HasAttribute(String("category")) ? Attribute(node, "category") : "master";
        // Null here is not yet an error: the category may be staged by this file, above or below
        // the event. Read checks that at the end.
        e.category = system.FindCategory(category);
        pendingCategory[&e] = category;
        const std::string mode = Attribute(node, "mode");
        if (mode == "3d")
            e.is3d = true;
        else if (!mode.empty() && mode != "2d")
            return Error("bad mode '" + mode + "' of event '" + e.path + "'");
        const std::string rolloff = Attribute(node, "rolloff");
        if (rolloff == "linear")
            e.linearRolloff = true;
        else if (!rolloff.empty() && rolloff != "inverse")
            return Error("bad rolloff '" + rolloff + "' of event '" + e.path + "'");
        const std::string steal = Attribute(node, "steal");
        if (steal == "quietest")
            e.steal = AudioStealMode::Quietest;
        else if (steal == "justfail")
            e.steal = AudioStealMode::JustFail;
        else if (!steal.empty() && steal != "oldest")
            return Error("bad steal mode '" + steal + "' of event '" + e.path + "'");
        // The || chain stops at the first bad attribute, whose text is then already in fault.
        // Attributes that are missing keep the event's defaults.
        if (!Number(node, "volume", &e.volume) || !Number(node, "pitch", &e.pitch) ||
            !Number(node, "mindistance", &e.minDistance) || !Number(node, "maxdistance", &e.maxDistance) ||
            !Number(node, "doppler", &e.dopplerScale) || !Number(node, "coneinside", &e.coneInside) ||
            !Number(node, "coneoutside", &e.coneOutside) || !Number(node, "coneoutsidevolume", &e.coneOutsideVolume) ||
            !Number(node, "fadeout", &e.fadeOutSeconds) || !Integer(node, "max_playbacks", &e.maxPlaybacks, 1, 256) ||
            !Flag(node, "loop", &e.loop) || !Flag(node, "stream", &e.stream))
            return false;
        // The inverse rolloff divides the minimum by the distance, so a minimum of 0 would have no
        // meaning. Equal distances are allowed; ComputeAudibility guards its own division against
        // them.
        if (e.minDistance <= 0.0f || e.maxDistance < e.minDistance)
            return Error("bad distances of event '" + e.path + "'");
        for (uint32_t i = 0; i < node->children.Count(); ++i) {
            Node* child = node->children[i].Get();
            const std::string name = child->GetName().c_str();
            if (name == "property") {
                if (!ReadProperty(child, &e.properties)) return false;
            } else if (name == "parameter") {
                AudioParameterDef parameter;
                parameter.name = Attribute(child, "name");
                if (parameter.name.empty()) return Error("a parameter of event '" + e.path + "' has no name");
                if (!Number(child, "min", &parameter.minimum) || !Number(child, "max", &parameter.maximum) ||
                    !Number(child, "value", &parameter.value))
                    return false;
                e.parameters.push_back(parameter);
            } else if (name == "sound") {
                auto sound = std::make_unique<AudioSoundDef>();
                sound->file = Attribute(child, "file");
                if (sound->file.empty()) return Error("a sound of event '" + e.path + "' has no file");
                if (!Number(child, "weight", &sound->weight)) return false;
                // A weight of 0 is accepted; a negative one is refused.
                if (sound->weight < 0.0f) return Error("negative weight in event '" + e.path + "'");
                for (uint32_t m = 0; m < child->children.Count(); ++m) {
                    Node* marker = child->children[m].Get();
                    if (std::strcmp(marker->GetName().c_str(), "marker") != 0)
                        return Error(std::string("unknown element '") + marker->GetName().c_str() + "' in 'sound'");
                    int ms = 0;
                    if (!Integer(marker, "ms", &ms, 0, 0x7FFFFFFF)) return false;
                    sound->markersMs.push_back(static_cast<uint32_t>(ms));
                }
                // SamplePath and SampleKey reach the project folder and the stream flag through
                // this back pointer.
                sound->event = &e;
                e.sounds.push_back(sound.get());
                ownedSounds.push_back(std::move(sound));
            } else {
                return Error("unknown element '" + name + "' in 'event'");
            }
        }
        // The id is the event's position in the project's list, taken just before the event is
        // appended. ProjectGetEventByProjectID uses it as an index, so the list must not be
        // reordered.
        e.projectId = static_cast<int>(project->events.size());
        if (group) group->events.push_back(&e);
        project->events.push_back(event.get());
        ownedEvents.push_back(std::move(event));
        return true;
    }
};

}  // namespace SoundProjectReaderLocal

// Works in two stages: read, check and count everything first, then add it to the system. The
// handle is set to Null at the start, so a failed load does not leave an old handle with the
// caller.
Result SoundSystemState::LoadProject(const char* path, ProjectHandle* out) {
    if (!path || !out) return Fail(RESULT_INVALID_PARAM, "no project path");
    *out = ProjectHandle::Null;
    std::string bytes;
    const Result read = ReadWholeFile(path, &bytes);
    if (read != RESULT_OK) return Fail(read, std::string(path) + ": cannot be read");
    SoundProjectReaderLocal::Reader reader(*this, path);
    if (!reader.Read(bytes)) return Fail(RESULT_FORMAT, std::string(path) + ": " + reader.fault);
    // Project names must be unique among loaded projects, because event and group paths begin with
    // them.
    if (FindProjectByName(reader.project->name))
        return Fail(RESULT_FORMAT,
                    std::string(path) + ": duplicate path '" + reader.project->name + "' (project already loaded)");

    // Each event gets its full number of playbacks at load time: three events with max_playbacks 4
    // need 12 slots.
    size_t playbackCount = 0;
    for (AudioEventDef* event : reader.project->events) playbackCount += static_cast<size_t>(event->maxPlaybacks);
    // Asks every pool for the full amount before the first Add, so a project that does not fit is
    // turned down whole. Categories the system already knows are counted too, which can make the
    // demand higher than what is used.
    if (!projects.HasRoom(1) || !groups.HasRoom(reader.ownedGroups.size()) ||
        !sounds.HasRoom(reader.ownedSounds.size()) || !definitions.HasRoom(reader.ownedEvents.size()) ||
        !playbacks.HasRoom(playbackCount) || !categories.HasRoom(reader.categories.size()))
        return Fail(RESULT_OUT_OF_SLOTS, std::string(path) + ": too many objects");

    // Checked: from here nothing fails.
    for (const auto& staged : reader.categories) {
        if (FindCategory(staged.name)) continue;  // the first definition of a category wins
        // Parents come before children in the list, so a nested category finds its parent already
        // added. Index 0 is the master category made by the SoundSystem constructor.
        AudioCategory* parent = staged.parent.empty() ? categoryOrder[0] : FindCategory(staged.parent);
        AudioCategory* category = AddCategory(staged.name, parent ? parent : categoryOrder[0]);
        if (category) category->volume = staged.volume;
    }
    for (const auto& reverb : reader.reverbs) {
        bool known = false;
        // As with categories, the first preset of a name stays. Since the list grows inside the
        // loop, this covers repeats within one file as well.
        for (const auto& existing : reverbPresets) known = known || existing.first == reverb.first;
        if (!known) reverbPresets.push_back(reverb);
    }
    std::unique_ptr<AudioProject> project = std::move(reader.project);
    AudioProject* raw = project.get();
    // Must run after the categories were added above, since the names left open by the reader can
    // be found from then on.
    for (AudioEventDef* event : raw->events)
        if (!event->category) event->category = FindCategory(reader.pendingCategory[event]);
    // The pool takes ownership here; the raw pointer goes on being used for the lists and the
    // handle.
    raw->handle = projects.Add(std::move(project));
    if (raw->handle == 0) return Fail(RESULT_OUT_OF_SLOTS, std::string(path) + ": too many projects");
    projectOrder.push_back(raw);
    for (auto& group : reader.ownedGroups) {
        AudioGroup* g = group.get();
        g->handle = groups.Add(std::move(group));
    }
    for (auto& sound : reader.ownedSounds) {
        AudioSoundDef* s = sound.get();
        s->handle = sounds.Add(std::move(sound));
    }
    for (auto& event : reader.ownedEvents) {
        AudioEventDef* def = event.get();
        // The bit marks a handle as one of a definition, since playbacks come from another pool
        // and share the EventHandle type. ReleaseProject has to strip it again before it removes
        // the definition.
        def->handle = definitions.Add(std::move(event)) | kHandleDefinitionBit;
        // All playbacks of the event are made now and listed by handle, so their number is fixed
        // for as long as the project is loaded.
        for (int i = 0; i < def->maxPlaybacks; ++i) {
            auto playback = std::make_unique<AudioPlayback>();
            playback->def = def;
            AudioPlayback* pb = playback.get();
            pb->handle = playbacks.Add(std::move(playback));
            def->playbacks.push_back(pb->handle);
        }
    }
    *out = static_cast<ProjectHandle>(raw->handle);
    return RESULT_OK;
}

}  // namespace audio
