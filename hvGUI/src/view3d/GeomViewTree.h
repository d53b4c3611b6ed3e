#pragma once
// The "3D View" tree beside the 3-D device view: the domain's sides, their feature groups and
// features. Its context menus show and hide whole sides, groups and single items and
// highlight single features in yellow. The records of the items live in the six PlaneTrees;
// the control owns only one small handle per item that points at its record, and every fill
// or reset cuts the handles loose first, so the control never frees a record and no handle
// outlives its record's meaning.
#include <array>
#include <string>
#include <vector>

#include <wx/treectrl.h>

class FeatureActorClass;
class GeomViewTree;
class GeometryViewClass;
class MeshActorClass;
class ProbeActorClass;
class SideViewClass;
class wxMenu;

class GeomViewTreeItem {
 public:
  GeomViewTree* tree = nullptr;
  wxTreeItemId itemId;
  std::string kind;  // "plane", "mesh", "illum", "skin", "contact", "metal", "pad", "probe"
  FeatureActorClass* featureActor = nullptr;
  MeshActorClass* meshLines = nullptr;
  FeatureActorClass* illumActor = nullptr;
  ProbeActorClass* probeActor = nullptr;
  bool visible = true;
  bool highlighted = false;

  virtual ~GeomViewTreeItem() = default;

  // Appends an item labelled with the actor's name under parent, this record as its data.
  void AddToTree(FeatureActorClass* actor, GeomViewTree* treeIn, const wxTreeItemId& parent);
  void AddToTree(ProbeActorClass* actor, GeomViewTree* treeIn, const wxTreeItemId& parent);
  void OnMenu(wxCommandEvent& event);
  void SetVisible(bool v);
  void ToggleHighlight();

 protected:
  void Append(const std::string& label, GeomViewTree* treeIn, const wxTreeItemId& parent);
};

class MeshViewTreeItem : public GeomViewTreeItem {};
class SkinFeatureTreeItem : public GeomViewTreeItem {};
class ContactFeatureTreeItem : public GeomViewTreeItem {};
class MetalFeatureTreeItem : public GeomViewTreeItem {};
class PadFeatureTreeItem : public GeomViewTreeItem {};
class IllumFeatureTreeItem : public GeomViewTreeItem {};
class ProbeTreeItem : public GeomViewTreeItem {};

class PlaneTree : public GeomViewTreeItem {
 public:
  int skinCount = 0, contactCount = 0, metalCount = 0, padCount = 0, probeCount = 0;
  bool filled = false;
  bool hasMesh = false;
  bool hasIllum = false;
  wxTreeItemId skinsNode, contactsNode, metalNode, padsNode, probesNode;
  wxTreeItemId clickedItem;
  bool skinsVisible = true, contactsVisible = true, metalVisible = true, padsVisible = true, probesVisible = true;
  std::vector<SkinFeatureTreeItem> skinItems;
  std::vector<ContactFeatureTreeItem> contactItems;
  std::vector<MetalFeatureTreeItem> metalItems;
  std::vector<PadFeatureTreeItem> padItems;
  std::vector<ProbeTreeItem> probeItems;
  MeshViewTreeItem meshItem;
  IllumFeatureTreeItem illumItem;

  PlaneTree() { kind = "plane"; }
  ~PlaneTree() override { Reset(); }

  // Cuts the handles of the side's items loose from their records.
  void Reset();
  void BuildMenu(const wxTreeItemId& clicked, wxMenu& menu);
  void OnMenu(wxCommandEvent& event);
  void MarkVisible(const std::string& itemKind);
};

class GeomViewTree : public wxTreeCtrl {
 public:
  std::array<PlaneTree, 6> planes;
  wxTreeItemId rootItem;

  explicit GeomViewTree(wxWindow* parent);
  ~GeomViewTree() override;

  void Fill(GeometryViewClass& view);
  // Resets every side and deletes every item below the root.
  void Clear();
  void AddSideItems(PlaneTree& p, SideViewClass& side, const wxTreeItemId& parent, const std::string& sideName);
  void OnItemMenu(wxTreeEvent& event);

  // The record behind an item; null for the root, an unknown item or a cut handle.
  GeomViewTreeItem* RecordOf(const wxTreeItemId& item) const;
  // Appends an item whose handle points at the record.
  wxTreeItemId AppendRecordItem(const wxTreeItemId& parent, const std::string& label, GeomViewTreeItem* record);
  // Points the item's handle at nothing.
  void DetachRecord(const wxTreeItemId& item);
};
