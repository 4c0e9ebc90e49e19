/*
 * Keeps one record object per ID and moves changes between those records and a parent context or
 * store coordinator. Fetches go up the parent chain, and unsaved local changes are laid over the
 * result before it becomes records. A save gathers a change set, hands it up one level, settles
 * the local state and posts the set for other contexts to merge. The inserted, touched and deleted
 * sets hold bare pointers to records that m_objects owns, so the map and the sets must be updated
 * together.
 */
#include "platform/store/ManagedObjectContext.h"

#include <QAtomicInteger>
#include <stdexcept>

namespace plat {

namespace {

// A missing key reaches the predicate as a null value, the same convention the records use.
bool matches(const FetchRequest& request, const ValueMap& values)
{
    if (!request.predicate)
        return true;
    return request.predicate->evaluate([&](const QString& key) {
        const auto it = values.find(key);
        return it == values.end() ? Value() : it->second;
    });
}

ValueList listOf(const std::vector<ManagedObjectPtr>& objects)
{
    return ValueList(objects.begin(), objects.end());
}

} // namespace

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type)
{
    return std::make_shared<ManagedObjectContext>(Passkey{}, type);
}

ManagedObjectContext::ManagedObjectContext(Passkey, ConcurrencyType type) : m_type(type)
{
    // Serves only to give private queues distinct names, so relaxed ordering is enough. Main queue
    // contexts do not advance it.
    static QAtomicInteger<int> counter;
    m_queue = type == ConcurrencyType::MainQueue
        ? DispatchQueue::main()
        : DispatchQueuePtr(SerialQueue::create(QStringLiteral("record context %1").arg(counter.fetchAndAddRelaxed(1))));
}

void ManagedObjectContext::perform(Task task)
{
    // The context lives until its work has run.
    auto self = std::static_pointer_cast<ManagedObjectContext>(shared_from_this());
    m_queue->async([self, task = std::move(task)] { task(); });
}

void ManagedObjectContext::performAndWait(const Task& task)
{
    m_queue->sync(task);
}

void ManagedObjectContext::setPersistentStoreCoordinator(PersistentStoreCoordinatorPtr coordinator)
{
    m_coordinator = std::move(coordinator);
}

PersistentStoreCoordinatorPtr ManagedObjectContext::persistentStoreCoordinator() const
{
    // The context's own coordinator wins; otherwise the nearest ancestor's is used, which is how a
    // child context finds the model.
    return m_coordinator ? m_coordinator : (m_parent ? m_parent->persistentStoreCoordinator() : nullptr);
}

void ManagedObjectContext::setParentContext(std::shared_ptr<ManagedObjectContext> parent)
{
    m_parent = std::move(parent);
}

void ManagedObjectContext::objectDidChange(ManagedObject* object)
{
    // Marks a candidate only. A value set from 5 to 6 and back to 5 leaves the record in m_touched
    // without a change, so readers of the set check the record again.
    m_touched.insert(object);
}

bool ManagedObjectContext::hasChanges() const
{
    if (!m_inserted.empty() || !m_deleted.empty())
        return true;
    for (ManagedObject* object : m_touched) {
        if (object->hasChanges())
            return true;
    }
    return false;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const
{
    std::vector<ManagedObjectPtr> out;
    // The set holds bare pointers, so shared_from_this() recovers ownership for the caller.
    for (ManagedObject* object : m_inserted)
        out.push_back(std::static_pointer_cast<ManagedObject>(object->shared_from_this()));
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const
{
    std::vector<ManagedObjectPtr> out;
    for (ManagedObject* object : m_touched) {
        if (object->isUpdated())
            out.push_back(std::static_pointer_cast<ManagedObject>(object->shared_from_this()));
    }
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const
{
    std::vector<ManagedObjectPtr> out;
    for (ManagedObject* object : m_deleted)
        out.push_back(std::static_pointer_cast<ManagedObject>(object->shared_from_this()));
    return out;
}

ManagedObjectPtr ManagedObjectContext::insertNewObject(const QString& entityName)
{
    const auto coordinator = persistentStoreCoordinator();
    const EntityDescription* entity = coordinator ? coordinator->managedObjectModel()->entity(entityName) : nullptr;
    if (!entity)
        throw std::invalid_argument(QStringLiteral("No entity %1").arg(entityName).toStdString());
    auto object = std::make_shared<ManagedObject>(ManagedObject::Passkey{},
                                                  std::static_pointer_cast<ManagedObjectContext>(shared_from_this()),
                                                  entity, ManagedObjectID::createTemporary(entityName), ValueMap());
    // Without this flag a new record with no values would look unchanged and never be saved.
    object->m_inserted = true;
    // The map's shared pointer keeps the record alive after the caller lets go; m_inserted does
    // not own it.
    m_objects.emplace(object->objectID().get(), object);
    m_inserted.insert(object.get());
    return object;
}

void ManagedObjectContext::assignObject(const ManagedObjectPtr& object, std::shared_ptr<PersistentStore> store)
{
    // A store can be chosen only while the record is unsaved; for others the call does nothing.
    if (object && object->isInserted())
        object->m_assignedStore = std::move(store);
}

void ManagedObjectContext::deleteObject(const ManagedObjectPtr& object)
{
    if (!object || object->managedObjectContext().get() != this)
        return;
    if (object->m_inserted) {
        // Never saved: it simply goes.
        m_inserted.erase(object.get());
        m_touched.erase(object.get());
        // The caller's own reference must keep the record alive past this line, since its flags
        // are still written below.
        m_objects.erase(object->objectID().get());
        object->m_inserted = false;
        object->m_deleted = true;
        return;
    }
    // A saved record stays in m_objects with the flag set, so lookups answer that it is gone
    // instead of loading it again from below. It leaves the map once a save has settled the
    // deletion.
    object->m_deleted = true;
    m_deleted.insert(object.get());
}

// Checked per entity, so unsaved edits to one entity leave fetches and counts of the others on the
// direct route.
bool ManagedObjectContext::hasPendingChanges(const QString& entity) const
{
    for (ManagedObject* object : m_inserted) {
        if (object->entityName() == entity)
            return true;
    }
    for (ManagedObject* object : m_deleted) {
        if (object->entityName() == entity)
            return true;
    }
    for (ManagedObject* object : m_touched) {
        if (object->entityName() == entity && object->hasChanges())
            return true;
    }
    return false;
}

ManagedObjectPtr ManagedObjectContext::registerSnapshot(const RecordSnapshot& snapshot)
{
    // A registered record wins over the snapshot, so a fetch neither overwrites local edits nor
    // creates a second object for it. The key is the ID's address, which requires one
    // ManagedObjectID instance per record.
    const auto it = m_objects.find(snapshot.id.get());
    if (it != m_objects.end())
        return it->second;
    const auto coordinator = persistentStoreCoordinator();
    const EntityDescription* entity = coordinator->managedObjectModel()->entity(snapshot.id->entityName());
    auto object = std::make_shared<ManagedObject>(ManagedObject::Passkey{},
                                                  std::static_pointer_cast<ManagedObjectContext>(shared_from_this()),
                                                  entity, snapshot.id, snapshot.values);
    m_objects.emplace(snapshot.id.get(), object);
    return object;
}

std::optional<std::vector<RecordSnapshot>> ManagedObjectContext::snapshots(const FetchRequest& request, StoreError* error)
{
    const bool pending = hasPendingChanges(request.entityName);
    FetchRequest upstream = request;
    // The limit must wait until local changes are applied. With limit 2 and upstream records A, B
    // and C, deleting A here must yield B and C; a limited upstream fetch would return A and B and
    // leave only B.
    if (pending)
        upstream.fetchLimit = 0;
    std::optional<std::vector<RecordSnapshot>> base;
    if (m_parent) {
        // The lambda writes to locals by reference, so it has to finish before this call returns.
        m_parent->performAndWait([&] { base = m_parent->snapshots(upstream, error); });
    } else if (m_coordinator) {
        base = m_coordinator->fetch(upstream, error);
    } else if (error) {
        *error = StoreError{StoreError::NoStore, QStringLiteral("The context has no stores")};
    }
    // With nothing pending for the entity, the upstream answer already has the filter, order and
    // limit applied.
    if (!base || !pending)
        return base;

    const auto inAffectedStores = [&](const ManagedObject& object) {
        if (request.affectedStores.empty())
            return true;
        // The store chosen through assignObject comes first; without one, the ID names the store.
        const auto store = object.m_assignedStore ? object.m_assignedStore : object.objectID()->persistentStore();
        return std::find(request.affectedStores.begin(), request.affectedStores.end(), store) != request.affectedStores.end();
    };
    std::vector<RecordSnapshot> records;
    // Remembers what upstream returned, including records dropped below, so the later loops do not
    // add them again.
    std::unordered_set<const ManagedObjectID*> seen;
    for (auto& record : *base) {
        seen.insert(record.id.get());
        const auto it = m_objects.find(record.id.get());
        if (it != m_objects.end()) {
            const ManagedObject& object = *it->second;
            if (object.m_deleted)
                continue;
            // Upstream matched the old values, so an edited record is tested again with its
            // current ones. With a condition of size > 5, a stored 8 edited to 3 is dropped here.
            if (object.hasChanges()) {
                if (matches(request, object.m_values))
                    records.push_back({record.id, object.m_values});
                continue;
            }
        }
        records.push_back(std::move(record));
    }
    // The opposite case: a stored 3 edited to 8 was missed upstream and is added here.
    for (ManagedObject* object : m_touched) {
        if (object->entityName() == request.entityName && object->isUpdated() && !seen.count(object->objectID().get())
            && inAffectedStores(*object) && matches(request, object->m_values))
            records.push_back({object->objectID(), object->m_values});
    }
    for (ManagedObject* object : m_inserted) {
        if (object->entityName() == request.entityName && !seen.count(object->objectID().get())
            && inAffectedStores(*object) && matches(request, object->m_values))
            records.push_back({object->objectID(), object->m_values});
    }
    // Local records were appended at the end, so sorting has to come before the cut; otherwise the
    // limit would drop them regardless of their order.
    PersistentStoreCoordinator::sort(records, request.sortDescriptors);
    if (request.fetchLimit > 0 && qint64(records.size()) > request.fetchLimit)
        records.resize(std::size_t(request.fetchLimit));
    return records;
}

std::optional<std::vector<ManagedObjectPtr>> ManagedObjectContext::executeFetchRequest(const FetchRequest& request,
                                                                                       StoreError* error)
{
    auto records = snapshots(request, error);
    if (!records)
        return std::nullopt;
    std::vector<ManagedObjectPtr> objects;
    objects.reserve(records->size());
    // Records already registered come back as the same objects; only unknown IDs create new ones.
    for (const auto& record : *records)
        objects.push_back(registerSnapshot(record));
    return objects;
}

std::optional<qint64> ManagedObjectContext::countForFetchRequest(const FetchRequest& request, StoreError* error)
{
    // Local changes can alter the number, so the overlaid snapshots are counted, without
    // registering any records. Otherwise the question goes up, and a parent makes the same check
    // for its own changes.
    if (hasPendingChanges(request.entityName)) {
        const auto records = snapshots(request, error);
        return records ? std::optional<qint64>(qint64(records->size())) : std::nullopt;
    }
    std::optional<qint64> n;
    if (m_parent)
        m_parent->performAndWait([&] { n = m_parent->countForFetchRequest(request, error); });
    else if (m_coordinator)
        n = m_coordinator->count(request, error);
    return n;
}

std::optional<RecordSnapshot> ManagedObjectContext::snapshotForID(const ManagedObjectIDPtr& id, StoreError* error)
{
    const auto it = m_objects.find(id.get());
    if (it != m_objects.end()) {
        // A record deleted here but not yet saved is hidden, even though the level below may still
        // have it.
        if (it->second->m_deleted)
            return std::nullopt;
        // Returns the current values, so a child context sees this context's unsaved edits.
        return RecordSnapshot{id, it->second->m_values};
    }
    std::optional<RecordSnapshot> snapshot;
    if (m_parent)
        m_parent->performAndWait([&] { snapshot = m_parent->snapshotForID(id, error); });
    else if (m_coordinator)
        snapshot = m_coordinator->snapshot(id, error);
    return snapshot;
}

ManagedObjectPtr ManagedObjectContext::existingObjectWithID(const ManagedObjectIDPtr& id, StoreError* error)
{
    if (!id)
        return nullptr;
    const auto it = m_objects.find(id.get());
    if (it != m_objects.end())
        return it->second->m_deleted ? nullptr : it->second;
    // Reached only for unregistered IDs, so the snapshot comes from the parent or the coordinator
    // and becomes this context's record.
    const auto snapshot = snapshotForID(id, error);
    return snapshot ? registerSnapshot(*snapshot) : nullptr;
}

bool ManagedObjectContext::validate(const ManagedObject& object, StoreError* error) const
{
    // Null is stored as an absent key, so a missing entry means a required attribute is unset.
    // Stops at the first one; relationships are not checked.
    for (const auto& attribute : object.entity().attributes) {
        if (!attribute.optional && !object.m_values.count(attribute.name)) {
            if (error)
                *error = StoreError{StoreError::Validation,
                                    QStringLiteral("%1.%2 is required").arg(object.entityName(), attribute.name)};
            return false;
        }
    }
    return true;
}

bool ManagedObjectContext::save(StoreError* error)
{
    if (!hasChanges())
        return true;
    auto self = std::static_pointer_cast<ManagedObjectContext>(shared_from_this());
    // Posted before the change lists are built, so edits made by observers during the post are
    // part of this save.
    NotificationCenter::defaultCenter().post(willSaveNotification(), self);

    // These shared pointers keep the records alive while the sets and the map let go of them
    // below, and they supply the lists for the final notification.
    const std::vector<ManagedObjectPtr> inserted = insertedObjects();
    const std::vector<ManagedObjectPtr> updated = updatedObjects();
    const std::vector<ManagedObjectPtr> deleted = deletedObjects();
    ChangeSet changes;
    for (const auto& object : inserted) {
        if (!validate(*object, error))
            return false;
        // An insert carries its full values and chosen store, while an update carries only the
        // changed keys, with null for cleared ones. Nothing is handed up until every record has
        // passed validation, so a validation failure leaves the pending changes as they were.
        changes.inserted.push_back({object->objectID(), object->m_assignedStore, object->m_values});
    }
    for (const auto& object : updated) {
        if (!validate(*object, error))
            return false;
        changes.updated.push_back({object->objectID(), object->changedValues()});
    }
    for (const auto& object : deleted)
        changes.deleted.push_back(object->objectID());

    std::vector<ManagedObjectIDPtr> written;
    bool ok = true;
    if (m_parent) {
        // The save moves up one level only; the parent holds the changes as its own unsaved ones
        // until it is saved too.
        m_parent->performAndWait([&] { m_parent->absorb(changes); });
    } else if (m_coordinator) {
        ok = m_coordinator->write(changes, written, error);
    } else {
        if (error)
            *error = StoreError{StoreError::NoStore, QStringLiteral("The context has no stores")};
        return false;
    }
    // What reached the parent or a file is no longer a change here.
    std::unordered_set<const ManagedObjectID*> done;
    if (ok) {
        for (const auto& object : inserted)
            done.insert(object->objectID().get());
        for (const auto& object : updated)
            done.insert(object->objectID().get());
        for (const auto& object : deleted)
            done.insert(object->objectID().get());
    } else {
        // After a failed write only the IDs listed in written are settled. If A was written and B
        // was not, A becomes clean while B stays pending for the next save.
        for (const auto& id : written)
            done.insert(id.get());
    }
    for (const auto& object : inserted) {
        if (done.count(object->objectID().get())) {
            object->m_inserted = false;
            // The saved values become the new baseline that later changes are measured against.
            object->m_committed = object->m_values;
            m_inserted.erase(object.get());
            m_touched.erase(object.get());
        }
    }
    for (const auto& object : updated) {
        if (done.count(object->objectID().get())) {
            object->m_committed = object->m_values;
            m_touched.erase(object.get());
        }
    }
    for (const auto& object : deleted) {
        if (done.count(object->objectID().get())) {
            m_deleted.erase(object.get());
            m_touched.erase(object.get());
            // The context forgets the record, but m_deleted stays set for anyone still holding it.
            m_objects.erase(object->objectID().get());
        }
    }
    if (!ok)
        return false;
    // Touched records whose values came back to what they were.
    std::erase_if(m_touched, [](ManagedObject* object) { return !object->hasChanges(); });

    ValueMap info;
    info.emplace(QStringLiteral("inserted"), Value(listOf(inserted)));
    info.emplace(QStringLiteral("updated"), Value(listOf(updated)));
    info.emplace(QStringLiteral("deleted"), Value(listOf(deleted)));
    // The lists above hold this context's records for observers; this entry holds the IDs and
    // values that mergeChangesFromContextDidSave reads. The set is moved, so this has to be its
    // last use.
    info.emplace(QStringLiteral("changes"), Value(std::make_shared<SavedChanges>(std::move(changes))));
    NotificationCenter::defaultCenter().post(didSaveNotification(), self, info);
    return true;
}

void ManagedObjectContext::absorb(const ChangeSet& changes)
{
    const auto coordinator = persistentStoreCoordinator();
    for (const auto& insert : changes.inserted) {
        const EntityDescription* entity = coordinator->managedObjectModel()->entity(insert.id->entityName());
        // Built with no values so that m_committed stays empty and everything assigned next counts
        // as unsaved in this context. The child's ID instance is reused, so both contexts find the
        // record under the same address.
        auto object = std::make_shared<ManagedObject>(ManagedObject::Passkey{},
                                                      std::static_pointer_cast<ManagedObjectContext>(shared_from_this()),
                                                      entity, insert.id, ValueMap());
        object->m_values = insert.values;
        object->m_inserted = true;
        object->m_assignedStore = insert.store;
        m_objects[insert.id.get()] = object;
        m_inserted.insert(object.get());
    }
    for (const auto& update : changes.updated) {
        // Loads the record from below if this context has not registered it yet.
        const ManagedObjectPtr object = existingObjectWithID(update.id);
        if (!object)
            continue; // gone meanwhile
        // Only the keys the child changed are written, so this context's unsaved edits to other
        // keys survive.
        for (const auto& [key, value] : update.values) {
            if (value.isNull())
                object->m_values.erase(key);
            else
                object->m_values[key] = value;
        }
        // m_values was written directly, bypassing setValue, so the record has to be marked here
        // or the save would miss it.
        m_touched.insert(object.get());
    }
    for (const auto& id : changes.deleted) {
        // Going through deleteObject lets a record this context never saved vanish at once instead
        // of becoming a pending deletion.
        if (const ManagedObjectPtr object = existingObjectWithID(id))
            deleteObject(object);
    }
}

void ManagedObjectContext::reset()
{
    // The sets are emptied before m_objects releases the records, so they never hold dangling
    // pointers. Unsaved changes are dropped.
    m_inserted.clear();
    m_deleted.clear();
    m_touched.clear();
    m_objects.clear();
}

void ManagedObjectContext::mergeChangesFromContextDidSave(const Notification& notification)
{
    const auto it = notification.userInfo.find(QStringLiteral("changes"));
    const auto saved = it == notification.userInfo.end() ? nullptr : it->second.toObject<SavedChanges>();
    const auto coordinator = persistentStoreCoordinator();
    if (!saved || !coordinator)
        return;
    const ChangeSet& changes = saved->changes();
    std::vector<ManagedObjectPtr> refreshed;
    std::vector<ManagedObjectPtr> removed;
    const auto registered = [&](const ManagedObjectIDPtr& foreign) -> ManagedObjectPtr {
        // The notification may carry IDs from another coordinator, and the lookup goes by address,
        // so they are translated first. Records not registered here are skipped; a later fetch
        // reads them anew.
        const ManagedObjectIDPtr id = coordinator->translate(foreign);
        const auto found = id ? m_objects.find(id.get()) : m_objects.end();
        return found == m_objects.end() ? nullptr : found->second;
    };
    const auto local = [&](const Value& value) {
        // Relationship values are IDs as well and need the same translation.
        if (const auto id = value.toObject<ManagedObjectID>())
            return Value(coordinator->translate(id));
        return value;
    };
    for (const auto& update : changes.updated) {
        const ManagedObjectPtr object = registered(update.id);
        if (!object || object->m_deleted)
            continue;
        // Taken before the loop, because updating m_committed alters what counts as a local
        // change.
        const ValueMap mine = object->changedValues();
        for (const auto& entry : update.values) {
            const auto& key = entry.first;
            const Value incoming = local(entry.second);
            const auto apply = [&](ValueMap& map) {
                if (incoming.isNull())
                    map.erase(key);
                else
                    map[key] = incoming;
            };
            // The baseline takes the saved value, but a local edit to the same key stays. With
            // committed 1, a local 2 and an incoming 3, committed becomes 3, the current value
            // stays 2, and the next save writes 2.
            apply(object->m_committed);
            if (!mine.count(key))
                apply(object->m_values);
        }
        refreshed.push_back(object);
    }
    for (const auto& id : changes.deleted) {
        const ManagedObjectPtr object = registered(id);
        // A record with unsaved changes here, including a pending deletion, is kept although it
        // was deleted elsewhere.
        if (!object || object->hasChanges())
            continue;
        m_objects.erase(object->objectID().get());
        m_touched.erase(object.get());
        removed.push_back(object);
    }
    // Stays silent when the save touched nothing registered here. Inserted records alone do not
    // trigger a notification.
    if (refreshed.empty() && removed.empty())
        return;
    ValueMap info;
    info.emplace(QStringLiteral("updated"), Value(listOf(refreshed)));
    info.emplace(QStringLiteral("deleted"), Value(listOf(removed)));
    NotificationCenter::defaultCenter().post(objectsDidChangeNotification(),
                                             std::static_pointer_cast<ManagedObjectContext>(shared_from_this()), info);
}

} // namespace plat
