#pragma once
// Small rules of the engine's curve procedures, kept apart so that each can be checked on
// its own: the plausibility of a collection efficiency, the relative temperature coefficient
// and the thermal voltage of the terminal records.
#include <string>

#include "foundation/MessageList.h"

class CellJVClass;
struct CellJVPoint;

// A collection efficiency above 1.0001 gets a warning naming the wavelength (nm), one above
// 1.01 an error. Without bias light CE is the collected fraction of the light's own carriers,
// so an excess is numerical. Under bias light CE is differential: the added light's majority
// current raises the bulk's ohmic field, which collects more of the bias light's carriers
// where they recombine, so CE may exceed 1 physically; the warning then says so.
void CheckCollectionEfficiency(double CE, double wavelength, bool biased, MessageList& messages);

// Relative change per kelvin in %/K of a figure of merit going from X1 to X2 over DeltaT (K).
double TemperatureCoefficient(double X1, double X2, double DeltaT);

// The thermal voltage k T / q (V) of the terminal records, with k = 1.38065e-23 J/K and
// q = 1.602176e-19 C.
double RecordThermalVoltage(double T);

// "the list '<setting>' is empty; give at least one terminal voltage"
std::string EmptyVtermListText(const std::string& setting);

// The vertex of the parabola of the delivered power over the internal voltage through the
// point of largest power and the two points nearest to it in voltage, and that point's
// internal voltage. The nearest points, not those that bracket the maximum: a far point on one
// side skews the parabola, and its vertex then creeps towards the maximum by a fraction of a
// millivolt per solve; the points near the maximum make a parabola that holds there even
// beyond them. The vertex is kept within the spread of the three points beyond them. False
// when fewer than three points are stored or the three do not bend downwards. peak (if given): the
// parabola's value at its vertex where that lies between the outer two points, else the
// largest stored power (NaN without points). The maximum-power search stops within 0.1 mV of
// the maximum, where the power is low by parts in 1e7; the vertex's value is not.
bool PowerVertex(const CellJVClass& record, double& vertex, double& bestV, double* peak = nullptr);

// The stored point whose current lies nearest the target (A/cm2), the newest of equally near
// ones, and its partner: the nearest of the points at another internal voltage whose current
// differs from the nearest one's by more than `apart`. Null where there is none.
void NearestPointsToCurrent(const CellJVClass& record, double target, double apart, const CellJVPoint*& nearest,
                            const CellJVPoint*& partner);

// The voltage (the member given) of a search's record at exactly the target current (A/cm2).
// A search stops within 1e-4 of Jgen, 2 % of the double-light current step; below the maximum
// power point, where the curve is steep (|dV/dJ| about 15 Ohm cm2 for a cell of 40 mA/cm2),
// such a residual alone can move RsDLM by up to 0.3 Ohm cm2. The line from the nearest point
// to its partner (NearestPointsToCurrent) carries the nearest one to the target; what stays is
// of the order of the curvature times the residual times the points' spacing. Without a
// partner: the nearest point's voltage; without points: 0.
double VoltageAtCurrent(const CellJVClass& record, double target, double CellJVPoint::*voltage, double apart = 0.0);
