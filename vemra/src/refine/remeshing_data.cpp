/*
 * Explicitly instantiates the four-parameter initialize_remeshing_data template for a BRep in 3-D
 * and a Section in 2-D. It also defines the two overloads that take only a model, input, output
 * and metric. Each overload picks its builder and modifier types from ModelKind of the model and
 * forwards to those instantiations.
 */
#include <vemra/remeshing/detail/remeshing_data_impl.h>
#include <vemra/remeshing/model_kind.h>

namespace vemra {

// Instantiated here, so the template body from the detail header is compiled once in this unit for
// the two pairings the overloads below use.
template RemeshingData<karvel::BRep, 3> initialize_remeshing_data<
    karvel::BRepBuilder, hollent::BRepGeometricModifier, karvel::BRep, 3>(
    const karvel::BRep&, karvel::BRep&, const Metric<3>&);
template RemeshingData<karvel::Section, 2> initialize_remeshing_data<
    karvel::SectionBuilder, hollent::SectionGeometricModifier, karvel::Section, 2>(
    const karvel::Section&, karvel::Section&, const Metric<2>&);

namespace {

// Shared by both overloads: the model type alone fixes Builder and Modifier through ModelKind, so
// an overload cannot pair a model with another kind's builder.
template <typename Model, index_t D>
RemeshingData<Model, D> remeshing_data_of_kind(const Model& input, Model& output,
                                               const Metric<D>& metric) {
  using Kind = ModelKind<Model>;
  return initialize_remeshing_data<typename Kind::Builder, typename Kind::Modifier, Model,
                                   D>(input, output, metric);
}

}  // namespace

RemeshingData<karvel::BRep, 3> initialize_remeshing_data(const karvel::BRep& input,
                                                         karvel::BRep& output,
                                                         const Metric<3>& metric) {
  return remeshing_data_of_kind(input, output, metric);
}

RemeshingData<karvel::Section, 2> initialize_remeshing_data(const karvel::Section& input,
                                                            karvel::Section& output,
                                                            const Metric<2>& metric) {
  return remeshing_data_of_kind(input, output, metric);
}

}  // namespace vemra
