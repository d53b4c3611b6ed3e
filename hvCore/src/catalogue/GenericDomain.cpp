// The Domain group: device type, domain size and subdomains. Domain.DeviceType and
// Domain.Dimensions control the activity of many settings in the other groups.
#include "catalogue/GenericCatalogue.h"

// The activity settings build on each other: DeviceType controls Dimensions, and Dimensions
// controls the lateral sizes and the subdomains. A 'semiconductor skin' therefore has neither
// Dimensions nor Wz.
void DeclareDomainSettings(ParameterClass& generic) {
  ParameterClass& domain = *generic.Lookup("Domain");
  domain.SetDescription("general domain type and size settings");
  domain.Lookup("DeviceType")
      ->SetOptions({"semiconductor device", "resistive device", "semiconductor skin"})
      .SetDescription("type of device to simulate");
  // The setting is an integer, but conditions on it elsewhere give the values as text, such as "2"
  // and "3".
  domain.Lookup("Dimensions")
      ->SetInt()
      .SetBounds(1, true, 3, true, true)
      .AddCondition("", "DeviceType", {"semiconductor device", "resistive device"})
      .SetDescription("domain dimensions");
  domain.Lookup("Wz")
      ->SetDouble("um")
      .SetBounds(0.1, false, 1000, false, true)
      .AddCondition("", "DeviceType", {"semiconductor device", "resistive device"})
      .SetDescription(
          "vertical domain size / device thickness; this is the thickness of the device's bulk material "
          "excluding thin films and metal layers, i.e. the wafer thickness");
  // The upper bound of 500000 um is 50 cm. Wx applies in 2D and 3D, Wy below in 3D only, and a 1D
  // device has no lateral size.
  domain.Lookup("Wx")
      ->SetDouble("um")
      .SetBounds(1, false, 500000, false, true)
      .AddCondition("", "Dimensions", {"2", "3"})
      .SetDescription("domain size in first lateral dimension (X-coordinate)");
  domain.Lookup("Wy")
      ->SetDouble("um")
      .SetBounds(1, false, 500000, false, true)
      .AddCondition("", "Dimensions", {"3"})
      .SetDescription("domain size in second lateral dimension (Y-coordinate)");

  // A 1D domain cannot be divided laterally, hence the restriction to 2 and 3 dimensions.
  ParameterClass& multiDomain = *domain.Lookup("MultiDomain");
  multiDomain.AddCondition("", "Dimensions", {"2", "3"})
      .SetDescription(
          "set subdomains which represent the full domain to reduce mesh size and increase simulation "
          "speed; each subdomain needs to contain both polarity terminals (n-type + p-type pad / metal "
          "feature) for a contacted device");
  multiDomain.Lookup("Enable")->SetBoolDefault(false);
  // The condition belongs to the list, not to its elements, so the empty base path finds Enable
  // next to it in MultiDomain.
  ParameterClass& subDomain = multiDomain.Lookup("SubDomain")->SetIndexed("idomain").AddCondition("", "Enable", {});
  // A subdomain that stands for a quarter of the cell area gets 0.25, whatever its own size.
  subDomain.Lookup("AreaFraction")
      ->SetDouble(" ")
      .SetBounds(0, true, 1, true, true)
      .SetDescription("area fraction of the full domain this subdomain is representing");
  // OriginX and SizeX need no condition on the dimensions, because MultiDomain already requires 2
  // or 3 and both have an X-axis. The Y settings below have to ask for 3 themselves.
  subDomain.Lookup("OriginX")
      ->SetDouble("um")
      .SetBounds(0, false, 200000, false, false)
      .SetDescription("X-coordinate origin position");
  subDomain.Lookup("SizeX")
      ->SetDouble("um")
      .SetBounds(1, false, 200000, false, true)
      .SetDescription("X-coordinate size");
  // Inside an element the sibling Dimensions would be looked for in the subdomain itself.
  subDomain.Lookup("OriginY")
      ->SetDouble("um")
      .SetBounds(0, false, 200000, false, false)
      .AddCondition("Domain", "Dimensions", {"3"})
      .SetDescription("Y-coordinate origin position");
  subDomain.Lookup("SizeY")
      ->SetDouble("um")
      .SetBounds(1, false, 200000, false, true)
      .AddCondition("Domain", "Dimensions", {"3"})
      .SetDescription("Y-coordinate size");
  // Off by default, so the edge losses are quantified only when a subdomain is explicitly marked
  // as the inner region.
  subDomain.Lookup("IsInner")
      ->SetBoolDefault(false)
      .SetDescription(
          "whether this subdomain represents solely the inner cell region; if set to true, the edge losses "
          "will be quantified by this subdomain's power difference to the full cell");
}
